#!/usr/bin/env bash
# check_backend_includes.sh SOURCE_DIR
# A backend's headers are its own: only the files under mqi/backends/<name>/ include a header of
# mqi/backends/<name>/. Everything else reaches a backend through mqi/core/backend.hpp and the
# registry. The white-box tests and benchmarks of a backend (tests/mqi/, bench/) may look inside.
# Reads the files git tracks (every file below SOURCE_DIR outside a git checkout); prints each
# offending include as FILE:LINE: TEXT and fails on any.
set -euo pipefail
cd "$1"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.h' '*.cpp' '*.hpp' '*.in')
else
  files=$(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.in' \) -print | sed 's|^\./||')
fi
# shellcheck disable=SC2016  # the variables are perl's
offences=$(echo "$files" | xargs -r perl -ne '
  if (/^\s*#\s*include\s*["<](?:[^">]*\/)?backends\/([^\/">]+)\//) {
    my $backend = $1;
    my $own = $ARGV =~ m{^mqi/backends/\Q$backend\E/};
    my $white_box = $ARGV =~ m{^(tests/mqi|bench)/};
    chomp; print "$ARGV:$.: $_\n" unless $own || $white_box;
  }
  close ARGV if eof;')
if [ -n "$offences" ]; then
  echo "a backend's header included from outside its folder (use mqi/core/backend.hpp and mqi/core/registry.hpp):"
  echo "$offences"
  exit 1
fi
echo "$(echo "$files" | grep -c .) files: no backend header included from outside its folder"
