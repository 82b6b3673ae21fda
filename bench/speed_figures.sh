#!/usr/bin/env bash
# Runtime speed figures of two builds side by side: instructions per second
# on the CPU-bound project ROM, frames per second of romrun --no-idle-skip on
# public CPU, mode-7 and bank ROMs, host instructions per emulated
# instruction under callgrind, and the run-ahead cost ratios.
#
#   bench/speed_figures.sh [--rounds N] OLD_BUILD NEW_BUILD
#
# Both folders need bin/romrun and tests/roms/runtime_bench.sfc; the
# run-ahead ratios need bench/state/runahead_bench (a build with tests).
# The timed runs alternate between the builds and the best of N rounds
# counts; the machine's load average is printed with every figure. Callgrind
# counts (the steadier judge on a shared machine) need valgrind.
set -uo pipefail
cd "$(dirname "$0")/.."
ROUNDS=5
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) ROUNDS=$2; shift 2 ;;
    -*) echo "usage: bench/speed_figures.sh [--rounds N] OLD_BUILD NEW_BUILD" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: bench/speed_figures.sh [--rounds N] OLD_BUILD NEW_BUILD" >&2; exit 2; }
OLD=$(cd "$1" && pwd) NEW=$(cd "$2" && pwd)
TESTROMS=${ZORVANE_SHARED_TESTROMS:-../shared/testroms}
load() { cut -d' ' -f1-3 /proc/loadavg; }
# The project ROM as the newer build assembled it, else the older one's.
BENCH_ROM=$NEW/tests/roms/runtime_bench.sfc
[ -f "$BENCH_ROM" ] || BENCH_ROM=$OLD/tests/roms/runtime_bench.sfc
[ -f "$BENCH_ROM" ] || { echo "speed_figures: no tests/roms/runtime_bench.sfc in either build" >&2; exit 2; }

# Best of the rounds of one figure taken from romrun's output.
best() {  # label pattern args...
  local label=$1 pat=$2
  shift 2
  local bo=0 bn=0 v
  for _ in $(seq "$ROUNDS"); do
    for side in old new; do
      local dir=$OLD
      [ $side = new ] && dir=$NEW
      v=$("$dir/bin/romrun" "$@" 2>&1 | sed -n "$pat" | tail -1)
      [ -n "$v" ] || continue
      if [ $side = old ]; then bo=$(echo "$v $bo" | awk '{print ($1>$2)?$1:$2}')
      else bn=$(echo "$v $bn" | awk '{print ($1>$2)?$1:$2}'); fi
    done
  done
  printf '%-34s old %9s  new %9s  ratio %5s  (load %s)\n' "$label" "$bo" "$bn" \
    "$(echo "$bn $bo" | awk '{printf "%.2f", ($2 > 0) ? $1 / $2 : 0}')" "$(load)"
}

echo "== instructions per second (M/s), runtime_bench, 3000 frames"
best "runtime_bench" 's/.*(\([0-9.]*\) M\/s).*/\1/p' --frames 3000 "$BENCH_ROM"
best "runtime_bench --no-idle-skip" 's/.*(\([0-9.]*\) M\/s).*/\1/p' --frames 3000 --no-idle-skip \
  "$BENCH_ROM"

echo "== frames per second, romrun --no-idle-skip, 3000 frames"
for rom in CPUTest/CPU/ADC/CPUADC.sfc CPUTest/CPU/MSC/CPUMSC.sfc PPU/Mode7/RotZoom/RotZoom.sfc \
           PPU/Mode7/Perspective/Perspective.sfc BANK/HiROMFastROM/BANKHiROMFastROM.sfc \
           BANK/LoROMSlowROM/BANKLoROMSlowROM.sfc; do
  [ -f "$TESTROMS/$rom" ] || { echo "(no $rom)"; continue; }
  best "$(basename "$rom" .sfc)" 's/^frames=.* fps=\([0-9.]*\).*/\1/p' --frames 3000 --no-idle-skip "$TESTROMS/$rom"
done

if command -v valgrind >/dev/null; then
  echo "== host instructions per emulated instruction (callgrind, runtime_bench, 300 frames, --no-idle-skip)"
  for side in old new; do
    dir=$OLD
    [ $side = new ] && dir=$NEW
    out=$(mktemp)
    insns=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$dir/bin/romrun" --frames 300 --no-idle-skip \
      "$BENCH_ROM" 2>&1 | sed -n 's/^\[romrun\] \([0-9]*\) instructions.*/\1/p')
    ir=$(callgrind_annotate "$out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
    rm -f "$out"
    printf '%-4s %s host instructions / %s emulated = %s\n' $side "$ir" "$insns" \
      "$(echo "$ir $insns" | awk '{printf "%.1f", ($2 > 0) ? $1 / $2 : 0}')"
  done
fi

echo "== run-ahead cost (bench/state/runahead_bench, best of its own interleaved rounds)"
for side in old new; do
  dir=$OLD
  [ $side = new ] && dir=$NEW
  if [ -x "$dir/bench/state/runahead_bench" ]; then
    echo "-- $side (load $(load))"
    "$dir/bench/state/runahead_bench" 300 2>/dev/null | grep -E 'plain|run-ahead'
  else
    echo "-- $side: no bench/state/runahead_bench"
  fi
done
