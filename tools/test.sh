#!/usr/bin/env bash
# Builds everything and runs every test.
#   tools/test.sh            release build with tests, plus the SDL-free core build
#   tools/test.sh --asan     the same with AddressSanitizer + UBSan
# Without --asan, the corpus replays of fuzz/ are also built and run with
# AddressSanitizer + UBSan in build/fuzz-replay, so a fixed sanitizer
# finding stays fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SAN=OFF
BUILD=build/release
for a in "$@"; do
  case "$a" in
    --asan) SAN=ON; BUILD=build/asan ;;
    *) echo "usage: tools/test.sh [--asan]" >&2; exit 2 ;;
  esac
done
# ZORVANE_JOBS limits the parallel build and test jobs on a shared machine.
JOBS=${ZORVANE_JOBS:-$(nproc)}
phase_start=$SECONDS
phase_done() { echo "[test] $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

bash tools/install_deps.sh
phase_done "dependencies"

# The machine and the runtime build without SDL: configure them alone.
echo "[test] core build without SDL"
cmake -S . -B build/core -G Ninja -DZORVANE_CORE_ONLY=ON -DZORVANE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/core -j"$JOBS"
phase_done "core build"

echo "[test] full build ($BUILD)"
# ZORVANE_SHARED_TESTROMS in the environment points the tests at the public
# test ROMs when they are not in ../shared/testroms.
cmake -S . -B "$BUILD" -G Ninja -DZORVANE_SANITIZE=$SAN -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${ZORVANE_SHARED_TESTROMS:+-DZORVANE_SHARED_TESTROMS="$ZORVANE_SHARED_TESTROMS"} >/dev/null
cmake --build "$BUILD" -j"$JOBS"
phase_done "full build"

# Tests that open windows need a display: start a private X server when
# there is none.
XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      # -noreset: no server reset whenever the last client leaves.
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      XVFB_PID=$!
      # Wait for its socket (at most 10 s); a server that did not come up
      # leaves DISPLAY unset, and the next free number is tried.
      for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
      done
      if [ -e "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n"
        echo "[test] Xvfb on :$n"
        break
      fi
      kill "$XVFB_PID" 2>/dev/null || true
      XVFB_PID=""
    fi
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIO_DRIVER=${SDL_AUDIO_DRIVER:-dummy}
SAN_ENV=(LSAN_OPTIONS="suppressions=$ROOT/tools/lsan.supp:print_suppressions=0"
         UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ASAN_OPTIONS="halt_on_error=1:detect_leaks=1")
if [ "$SAN" = ON ]; then
  export "${SAN_ENV[@]}"
fi
# No modal message boxes during tests (they would wait for a click).
export ZOVEVE_NO_MESSAGE_BOX=1

echo "[test] ctest"
status=0
(cd "$BUILD" && ctest -j"$JOBS" --output-on-failure --timeout 600) || status=$?
phase_done "tests"

# The fuzzing corpus replayed with the sanitizers: a finding that a plain
# build survives (an over-read, a refused huge allocation) fails the run.
# Only the replay drivers and the libraries they link are built. The
# --asan run above has replayed them so already.
if [ "$SAN" = OFF ]; then
  echo "[test] sanitized corpus replay (build/fuzz-replay)"
  REPLAY=build/fuzz-replay
  cmake -S . -B "$REPLAY" -G Ninja -DZORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${ZORVANE_SHARED_TESTROMS:+-DZORVANE_SHARED_TESTROMS="$ZORVANE_SHARED_TESTROMS"} >/dev/null
  replays=$(ls fuzz/*_fuzz.cpp | sed 's|fuzz/\(.*\)_fuzz\.cpp|fuzz_replay_\1|')
  # shellcheck disable=SC2086
  cmake --build "$REPLAY" -j"$JOBS" --target $replays fuzz_images
  phase_done "sanitized replay build"
  (cd "$REPLAY" && env "${SAN_ENV[@]}" ctest -j"$JOBS" --output-on-failure --timeout 600 -R '^fuzz_replay[.]') || status=$?
  phase_done "sanitized replay"
fi
exit $status
