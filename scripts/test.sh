#!/usr/bin/env bash
# The project's test command: installs what is missing, checks every shell script, builds twice
# (Release with assertions, and Debug with AddressSanitizer and UndefinedBehaviorSanitizer), and
# runs every test on both, with a throwaway RabbitMQ broker (scripts/test-broker.sh) for the
# broker backend of mqi.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/deps.sh"

# Every shell script of the tree, first: a finding stops the run before anything is built. The
# golden CLI cases have no shebang: tests/cli/run_case.sh runs them with bash.
echo "==> shellcheck"
mapfile -t shell_scripts < <(git ls-files -co --exclude-standard -- '*.sh' .ci/run)
shellcheck -x -s bash "${shell_scripts[@]}"

jobs=${JOBS:-$(nproc)}
build_root=${BUILD_ROOT:-$root/build}

# Any sanitizer report fails the test that triggered it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

configure_and_test() {
  local name=$1; shift
  local dir="$build_root/$name"
  echo "==> $name: configure"
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  echo "==> $name: build"
  cmake --build "$dir" -j "$jobs"
  echo "==> $name: test"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

# One throwaway broker for both test runs (the mqi backend "amqp"), and a three-node cluster for the
# cluster cases, stopped however the run ends.
# shellcheck source=scripts/brokers.sh
. "$root/scripts/brokers.sh"
start_broker single
start_broker cluster

configure_and_test release -DCMAKE_BUILD_TYPE=Release -DVXLINK_ASSERTIONS=ON -DVXLINK_WERROR=ON
configure_and_test sanitize -DCMAKE_BUILD_TYPE=Debug -DVXLINK_SANITIZE=ON -DVXLINK_WERROR=ON

stop_brokers

# Every fuzz target, FUZZ_SECONDS each (20 by default; clang comes with deps.sh).
if command -v clang++ >/dev/null; then
  for target in reader roundtrip init descriptors limit_parsers fx_message mqsc mqsc_run decode load monitor_http; do
    FUZZ_BUILD_DIR="$build_root/fuzz" "$root/scripts/fuzz.sh" "$target" "${FUZZ_SECONDS:-20}"
  done
else
  echo "==> fuzz: clang++ not found, fuzz targets not run"
fi

echo "==> all tests passed"
