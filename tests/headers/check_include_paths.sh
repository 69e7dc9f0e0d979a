#!/usr/bin/env bash
# check_include_paths.sh SOURCE_DIR
# Every include of the tree's own internal headers is written from the root of the tree
# ("quotefeed/state.hpp", "mqi/core/log.hpp"), so that which header an include means never depends
# on the order of include directories. Public headers (include/, contracts/) are included by
# their names, as programs that install them do; generated headers are not in the tree. The
# examples are built as a user would build them, against the public headers only.
# A library includes only its own headers and those of the layers below it (the table below);
# the tools, tests, benchmarks and docs may include any.
# Prints each offending include as FILE:LINE: TEXT and fails on any.
set -euo pipefail
cd "$1"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.h' '*.cpp' '*.hpp')
else
  files=$(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print | sed 's|^\./||')
fi
# shellcheck disable=SC2016  # the variables are perl's
offences=$(echo "$files" | TREE_FILES="$files" perl -e '
  my %tracked = map { $_ => 1 } split /\n/, $ENV{TREE_FILES};
  my %public = map { (m{([^/]+)$})[0] => 1 } grep { m{^(include|contracts)/} } keys %tracked;
  my %below = (common => "common", mqi => "common mqi", fieldmap => "common fieldmap",
               courier => "common courier", interface => "common interface",
               quotefeed => "common interface quotefeed", creditgate => "common interface creditgate",
               tools => "common mqi tools");
  my %internal;
  for my $f (keys %tracked) { next if $f =~ m{^(include|contracts|examples)/}; my $n = $f; while ($n =~ s{^[^/]+/}{}) { $internal{$n} = 1 } }
  while (my $file = <STDIN>) {
    chomp $file;
    next if $file =~ m{^(include|contracts|examples)/};
    open(my $in, "<", $file) or next;
    while (my $line = <$in>) {
      next unless $line =~ /^\s*#\s*include\s*"([^"]+)"/;
      my $name = $1;
      my ($top) = $file =~ m{^([^/]+)/};
      my ($to) = $name =~ m{^([^/]+)/};
      my $above = $tracked{$name} && $below{$top} && !grep { $_ eq $to } split / /, $below{$top};
      next unless $above || (!$tracked{$name} && !$public{$name} && $internal{$name});
      chomp $line;
      print "$file:$.: $line", ($above ? "  (a layer above $top)" : ""), "\n";
    }
    close $in;
  }')
if [ -n "$offences" ]; then
  echo "an internal header included by a path that is not its path from the root of the tree, or from a layer above:"
  echo "$offences"
  exit 1
fi
echo "$(echo "$files" | grep -c .) files: every internal header included by its path from the root"
