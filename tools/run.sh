#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it:
#   tools/run.sh [path/to/rom.sfc] [more program arguments]
# Paths among the arguments are taken relative to the directory this was
# started from (the program itself moves to its own folder at start-up).
set -euo pipefail
START_DIR=$(pwd)
cd "$(dirname "$0")/.."

abs() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$START_DIR" "$1" ;; esac; }
ARGS=()
want_path=0
for a in "$@"; do
  if [ "$want_path" = 1 ]; then
    ARGS+=("$(abs "$a")")
    want_path=0
    continue
  fi
  case "$a" in
    --rom|--config|--script|--framedump) ARGS+=("$a"); want_path=1 ;;
    -*) ARGS+=("$a") ;;
    *) if [ -e "$START_DIR/$a" ] || [ -e "$a" ]; then ARGS+=("$(abs "$a")"); else ARGS+=("$a"); fi ;;
  esac
done

bash tools/install_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target myrrak-zoveve
exec build/release/bin/myrrak-zoveve ${ARGS[@]+"${ARGS[@]}"}
