#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it:
#   tools/run.sh [path/to/rom.sfc] [more program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target myrrak-zoveve
exec build/release/bin/myrrak-zoveve "$@"
