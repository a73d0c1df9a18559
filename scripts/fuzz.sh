#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) in build-fuzz/ and runs
# every target over its seed corpus in fuzz/corpus/<target> for a bounded number of runs. Any
# crash, leak, time-out or sanitizer report fails the script; the input that found it is kept
# in build-fuzz/artifacts/ (add it to the target's corpus once the fault is fixed).
#   KVXIO_FUZZ_RUNS     runs per target (default 300000)
#   KVXIO_FUZZ_SECONDS  time bound per target, whichever comes first (default 25)
#   KVXIO_FUZZ_TARGETS  targets to run, blank-separated (default: all)
#   KVXIO_JOBS          targets run at once, and build jobs
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD=${KVXIO_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${KVXIO_JOBS:-$(nproc)}
RUNS=${KVXIO_FUZZ_RUNS:-300000}
SECONDS_PER_TARGET=${KVXIO_FUZZ_SECONDS:-25}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKVXIO_FUZZ=ON -DKVXIO_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS" --target kvxio_fuzz

targets=${KVXIO_FUZZ_TARGETS:-$(cd fuzz && ls -1 *_fuzz.cpp | sed 's/\.cpp$//')}
artifacts="$BUILD/artifacts"
logs="$BUILD/fuzz-logs"
mkdir -p "$artifacts" "$logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt's JSON parser leaks on some inputs (see fuzz/lsan.supp). Only the targets that parse JSON
# through Qt get that suppression; every other target reports any leak, also one inside Qt.
lsan_options() {
  if [ -n "${LSAN_OPTIONS:-}" ]; then echo "$LSAN_OPTIONS"; return; fi
  case "$1" in
    tree_json_fuzz | chip_database_fuzz | reset_request_fuzz) echo "suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0" ;;
    *) echo "" ;;
  esac
}

# Largest input per target: images and chip databases are bigger than the default.
max_len() {
  case "$1" in
    image_reader_fuzz) echo 16384 ;;
    chip_database_fuzz) echo 32768 ;;
    *) echo 4096 ;;
  esac
}

run_target() {
  local t=$1
  local work
  work=$(mktemp -d)
  echo failed >"$logs/$t.status"
  # New inputs go to a scratch folder; the seed corpus in the tree is only read.
  if LSAN_OPTIONS=$(lsan_options "$t") "$BUILD/fuzz/$t" -runs="$RUNS" \
      -max_total_time="$SECONDS_PER_TARGET" -timeout=20 -rss_limit_mb=2048 \
      -max_len="$(max_len "$t")" -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$t-" "$work" "fuzz/corpus/$t" >"$logs/$t.log" 2>&1; then
    echo "fuzz $t: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$t.log" | grep -o '[0-9]*$') runs)"
    echo ok >"$logs/$t.status"
    rm -rf "$work"
  else
    rm -rf "$work"
    echo "fuzz $t: FAILED (log: $logs/$t.log)"
    tail -n 60 "$logs/$t.log"
    return 1
  fi
}

for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  run_target "$t" &
done
wait
status=0
for t in $targets; do
  [ "$(cat "$logs/$t.status")" = ok ] || status=1
done
exit $status
