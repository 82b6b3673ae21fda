#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/ with their corpus.
#
#   tools/fuzz.sh [NAME] [SECONDS]     one harness, or all of them one after
#                                      another (default 60 s each)
#   tools/fuzz.sh --list               the harness names
#
# Builds build/fuzz with clang 14 (-DZORVANE_FUZZ=ON: libFuzzer, ASan,
# UBSan). New interesting inputs go into fuzz/corpus/NAME; a crash, hang
# (over a second), leak or sanitizer report leaves its input in
# fuzz/crashes/ and prints the line that reproduces it. Set FUZZ_JOBS to
# run that many fuzzing processes for one harness (each one core), and
# FUZZ_NO_BUILD=1 to use build/fuzz as it is (several runs at once).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/fuzz
HARNESSES=$(ls fuzz/*_fuzz.cpp | sed "s|fuzz/\(.*\)_fuzz\.cpp|\1|")

if [ "${1:-}" = --list ]; then
  echo "$HARNESSES"
  exit 0
fi
NAME=${1:-}
SECONDS_EACH=${2:-60}
case "$SECONDS_EACH" in '' | *[!0-9]*) echo "tools/fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac
if [ -n "$NAME" ] && ! grep -qx "$NAME" <<<"$HARNESSES"; then
  echo "tools/fuzz.sh: no harness '$NAME' (tools/fuzz.sh --list)" >&2
  exit 2
fi

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  bash tools/install_deps.sh >/dev/null
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DZORVANE_FUZZ=ON -DZORVANE_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  targets=()
  for n in ${NAME:-$HARNESSES}; do targets+=("fuzz_$n"); done
  cmake --build "$BUILD" --target "${targets[@]}" fuzz_images -j"${FUZZ_BUILD_JOBS:-4}"
fi

mkdir -p fuzz/crashes
status=0
for n in ${NAME:-$HARNESSES}; do
  corpus="fuzz/corpus/$n"
  mkdir -p "$corpus"
  # Read-only seeds the build makes: ROM images (kept out of the repository)
  # and states of the machine as built.
  seeds=()
  [ -d "$BUILD/fuzz/images/$n" ] && seeds+=("$BUILD/fuzz/images/$n")
  [ -d "$BUILD/fuzz/images-large/$n" ] && seeds+=("$BUILD/fuzz/images-large/$n")
  [ "$n" = preset ] && seeds+=(assets/shaders/zv_mask)
  dict=()
  [ -f "fuzz/dict/$n.dict" ] && dict=(-dict="fuzz/dict/$n.dict")
  jobs=()
  [ -n "${FUZZ_JOBS:-}" ] && jobs=(-fork="$FUZZ_JOBS" -ignore_crashes=0)
  echo "[fuzz] $n for $SECONDS_EACH s"
  log="$BUILD/fuzz_$n.log"
  set +e
  # The loaders' own output (their refusal messages) is closed: it would
  # take most of the time. libFuzzer's report and the sanitizers' still
  # come; a harness's own finding shows when its input is replayed.
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}" \
    "$BUILD/bin/fuzz_$n" "${dict[@]}" "${jobs[@]}" -max_total_time="$SECONDS_EACH" -timeout=1 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="fuzz/crashes/$n-" "$corpus" "${seeds[@]}" 2>"$log"
  rc=$?
  set -e
  grep -E '^#[0-9]+ +(DONE|INITED)|stat::number_of_executed_units|stat::average_exec_per_sec|cov:' "$log" | tail -n 3 || true
  if [ $rc -ne 0 ]; then
    status=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n1)
    grep -E 'ERROR|SUMMARY|\[fuzz\]' "$log" | head -n 5 || true
    echo "[fuzz] $n found a problem; reproduce with:"
    echo "  $BUILD/bin/fuzz_$n ${artifact:-fuzz/crashes/$n-*}"
    echo "  (or without fuzzing, with the same sanitizers: build/fuzz-replay/bin/fuzz_replay_$n ${artifact:-fuzz/crashes/$n-*};"
    echo "   tools/test.sh builds it, or: cmake -S . -B build/fuzz-replay -G Ninja -DZORVANE_SANITIZE=ON && ninja -C build/fuzz-replay fuzz_replay_$n)"
  fi
done
exit $status
