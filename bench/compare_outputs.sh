#!/usr/bin/env bash
# Output identity of a tuning step: runs every project test ROM and every
# public test ROM through an older romrun and the current one and compares
# what they write, byte for byte.
#
#   bench/compare_outputs.sh [options] OLD [NEW_BUILD]
#
#   OLD        a build folder holding bin/romrun, or a git revision of this
#              repository, which is then exported and built (SDL-free core)
#              into the scratch folder
#   NEW_BUILD  the build folder of the current tree (default build/release)
#
# Options:
#   --frames N       frames per run (default 3000)
#   --jobs N         parallel runs (default 4)
#   --scratch DIR    where runs and an older build go (default
#                    $TMPDIR/zorvane-compare)
#   --roms GLOB      only ROMs whose file name matches GLOB (shell pattern)
#   --runahead-frames N  frames of each run-ahead check (default 600, 0 skips)
#   --keep           keep the written files also when everything is identical
#                    (they take several gigabytes for all ROMs at 3000 frames;
#                    on a difference they are always kept, under DIR/runs)
#
# For each ROM, with and without --no-idle-skip, both builds write the
# screenshot, the WAV, the state trace, the work RAM, a save state and the
# summary line (without its fps); all must be identical. A save state the
# older build wrote must load in the current one and lead to the same
# outputs as the older build's own continuation. Run-ahead 0-4 must be
# frame-for-frame identical to the plain run in the current build
# (romrun --runahead-check); a check that fails in the older build in the
# same way is listed as such and does not count. A ROM the older build
# refuses or that fails in it is listed as not running and left out; one
# that runs there but not in the current build is a difference.
#
# Exit status: 0 when everything is identical, 1 on any difference, 2 on a
# usage or build error.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

FRAMES=3000
JOBS=4
SCRATCH=${TMPDIR:-/tmp}/zorvane-compare
ROM_GLOB='*'
RA_FRAMES=600
KEEP=0
ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) FRAMES=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    --scratch) SCRATCH=$2; shift 2 ;;
    --roms) ROM_GLOB=$2; shift 2 ;;
    --runahead-frames) RA_FRAMES=$2; shift 2 ;;
    --keep) KEEP=1; shift ;;
    -h|--help) sed -n '2,36p' "$0"; exit 0 ;;
    -*) echo "compare: unknown option $1" >&2; exit 2 ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
if [ ${#ARGS[@]} -lt 1 ] || [ ${#ARGS[@]} -gt 2 ]; then
  echo "usage: bench/compare_outputs.sh [options] OLD [NEW_BUILD] (--help)" >&2
  exit 2
fi
OLD=${ARGS[0]}
NEW_BUILD=${ARGS[1]:-build/release}
mkdir -p "$SCRATCH" || exit 2
SCRATCH=$(cd "$SCRATCH" && pwd)

NEW_RUN=$(cd "$NEW_BUILD" 2>/dev/null && pwd)/bin/romrun
if [ ! -x "$NEW_RUN" ]; then
  echo "compare: no romrun in $NEW_BUILD/bin" >&2
  exit 2
fi

# The older romrun: a build folder as it is, or a revision built here.
if [ -x "$OLD/bin/romrun" ]; then
  OLD_RUN=$(cd "$OLD" && pwd)/bin/romrun
else
  rev=$(git rev-parse --verify --quiet "$OLD^{commit}") || {
    echo "compare: $OLD is neither a build folder with bin/romrun nor a revision" >&2
    exit 2
  }
  src=$SCRATCH/src-${rev:0:12}
  bld=$SCRATCH/build-${rev:0:12}
  if [ ! -x "$bld/bin/romrun" ]; then
    echo "[compare] building ${rev:0:12} in $bld"
    rm -rf "$src" && mkdir -p "$src" && git archive "$rev" | tar -x -C "$src" || exit 2
    cmake -S "$src" -B "$bld" -G Ninja -DZORVANE_CORE_ONLY=ON -DZORVANE_BUILD_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$SCRATCH/build-${rev:0:12}.log" 2>&1 &&
      cmake --build "$bld" -j"$JOBS" --target romrun >>"$SCRATCH/build-${rev:0:12}.log" 2>&1 || {
      echo "compare: the build of $rev failed, see $SCRATCH/build-${rev:0:12}.log" >&2
      exit 2
    }
  fi
  OLD_RUN=$bld/bin/romrun
fi
echo "[compare] older:   $OLD_RUN"
echo "[compare] current: $NEW_RUN"

# Every ROM is taken from one place for both builds: the project's ROMs as
# the current build assembled them, the public ones from the shared folder.
TESTROMS=${ZORVANE_SHARED_TESTROMS:-$ROOT/../shared/testroms}
[ -d "$TESTROMS" ] && TESTROMS=$(cd "$TESTROMS" && pwd)
ROMS=()
while IFS= read -r f; do
  case "$(basename "$f")" in $ROM_GLOB) ROMS+=("$f") ;; esac
done < <( { find "$NEW_BUILD/tests/roms" -maxdepth 1 -name '*.sfc' 2>/dev/null
            [ -d "$TESTROMS" ] && find "$TESTROMS" -name '*.sfc'; } | sort)
if [ ${#ROMS[@]} -eq 0 ]; then
  echo "compare: no ROMs found (project ROMs in $NEW_BUILD/tests/roms, public ones in $TESTROMS)" >&2
  exit 2
fi
# Without the public ROMs a compare covers only the project's own: say so,
# so that a short compare is not taken for a whole one.
if [ ! -d "$TESTROMS" ]; then
  echo "[compare] WARNING: no public test ROMs at $TESTROMS (set ZORVANE_SHARED_TESTROMS); only the project's ROMs are compared" >&2
fi
PUBLIC=0
for f in "${ROMS[@]}"; do case "$f" in "$TESTROMS"/*) PUBLIC=$((PUBLIC + 1)) ;; esac; done
echo "[compare] ${#ROMS[@]} ROMs ($((${#ROMS[@]} - PUBLIC)) project, $PUBLIC public), $FRAMES frames, with and without --no-idle-skip"

RUNS=$SCRATCH/runs
rm -rf "$RUNS" && mkdir -p "$RUNS/old" "$RUNS/new" "$RUNS/cross"

# One case: a ROM in one mode with one build. Writes <out>/<key>.* and
# <key>.rc; the summary line is kept without its fps.
run_case() {  # runner out key rom mode [extra...]
  local runner=$1 out=$2 key=$3 rom=$4 mode=$5
  shift 5
  local flags=()
  [ "$mode" = noidle ] && flags+=(--no-idle-skip)
  (cd "$out" && "$runner" --frames "$FRAMES" "${flags[@]}" "$@" --screenshot "$key.png" --wav "$key.wav" \
     --state-trace "$key.trace" --dump-wram "$key.wram" --save-state "$key.state" "$rom" \
     >"$key.out" 2>"$key.err")
  echo $? >"$out/$key.rc"
  sed -i -e 's/ fps=[0-9.]*//' "$out/$key.out"
}
export -f run_case
export FRAMES

NEW_ROMS=$(cd "$NEW_BUILD" && pwd)/tests/roms
key_of() { local r=$1; r=${r#"$NEW_ROMS"/}; r=${r#"$TESTROMS"/}; echo "${r//\//_}"; }

jobs_file=$SCRATCH/jobs
: >"$jobs_file"
for rom in "${ROMS[@]}"; do
  abs=$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")
  k=$(key_of "$abs")
  for mode in idle noidle; do
    printf '%s\0%s\0%s\0%s\0%s\0' "$OLD_RUN" "$RUNS/old" "$k.$mode" "$abs" "$mode" >>"$jobs_file"
    printf '%s\0%s\0%s\0%s\0%s\0' "$NEW_RUN" "$RUNS/new" "$k.$mode" "$abs" "$mode" >>"$jobs_file"
  done
done
xargs -0 -n5 -P"$JOBS" bash -c 'run_case "$@"' _ <"$jobs_file"

# A state the older build saved, continued by both builds.
: >"$jobs_file"
for rom in "${ROMS[@]}"; do
  abs=$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")
  k=$(key_of "$abs")
  [ "$(cat "$RUNS/old/$k.noidle.rc")" = 0 ] || continue
  for side in old new; do
    runner=$OLD_RUN; [ $side = new ] && runner=$NEW_RUN
    printf '%s\0%s\0%s\0%s\0%s\0%s\0%s\0' "$runner" "$RUNS/cross" "$k.$side" "$abs" noidle --load-state \
      "$RUNS/old/$k.noidle.state" >>"$jobs_file"
  done
done
FRAMES_SAVED=$FRAMES
export FRAMES=$(( FRAMES < 600 ? FRAMES : 600 ))
xargs -0 -n7 -P"$JOBS" bash -c 'run_case "$@"' _ <"$jobs_file"
export FRAMES=$FRAMES_SAVED

differ=0
ran=0
skipped=()
for rom in "${ROMS[@]}"; do
  abs=$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")
  k=$(key_of "$abs")
  for mode in idle noidle; do
    o=$RUNS/old/$k.$mode n=$RUNS/new/$k.$mode
    if [ "$(cat "$o.rc")" != 0 ]; then
      [ $mode = noidle ] && skipped+=("$k")
      continue
    fi
    ran=$((ran + 1))
    if [ "$(cat "$n.rc")" != 0 ]; then
      echo "DIFFERENT $k ($mode): the current build ended with status $(cat "$n.rc")"
      differ=1
      continue
    fi
    for ext in out png wav trace wram state; do
      if ! cmp -s "$o.$ext" "$n.$ext"; then
        echo "DIFFERENT $k ($mode): .$ext ($(cmp "$o.$ext" "$n.$ext" 2>&1 | head -1))"
        differ=1
      fi
    done
  done
  c=$RUNS/cross/$k
  [ -e "$c.old.rc" ] || continue
  if [ "$(cat "$c.new.rc")" != "$(cat "$c.old.rc")" ]; then
    echo "DIFFERENT $k: the older build's save state: status $(cat "$c.old.rc") there, $(cat "$c.new.rc") here"
    differ=1
    continue
  fi
  for ext in out png wav trace wram state; do
    if ! cmp -s "$c.old.$ext" "$c.new.$ext"; then
      echo "DIFFERENT $k: continued from the older build's save state: .$ext"
      differ=1
    fi
  done
done
echo "[compare] $ran runs compared; not running in the older build: ${#skipped[@]}${skipped:+ (${skipped[*]})}"

# Run-ahead 0-4 against the plain run, in the current build.
if [ "$RA_FRAMES" -gt 0 ]; then
  : >"$jobs_file"
  for rom in "${ROMS[@]}"; do
    abs=$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")
    k=$(key_of "$abs")
    [ "$(cat "$RUNS/old/$k.idle.rc")" = 0 ] || continue
    for ra in 0 1 2 3 4; do printf '%s\0%s\0%s\0%s\0' "$ra" "$abs" "$RUNS/new/$k.ra$ra" "$NEW_RUN" >>"$jobs_file"; done
  done
  xargs -0 -n4 -P"$JOBS" bash -c \
    'echo "$2" >"$3.rom"; "$4" --frames '"$RA_FRAMES"' --runahead-check "$1" "$2" >"$3.out" 2>"$3.err"; echo $? >"$3.rc"' \
    _ <"$jobs_file"
  # A check that fails here is run in the older build too: the same report
  # there is a divergence the step did not bring, listed apart.
  ra_runs=0
  ra_known=0
  for f in "$RUNS"/new/*.ra?.rc; do
    [ -e "$f" ] || continue
    ra_runs=$((ra_runs + 1))
    [ "$(cat "$f")" = 0 ] && continue
    base=${f%.rc}
    k=${base##*.ra}
    rom=$(sed -n 1p "$base.rom")
    "$OLD_RUN" --frames "$RA_FRAMES" --runahead-check "$k" "$rom" >"$base.old.out" 2>/dev/null
    if [ "$(tail -1 "$base.old.out")" = "$(tail -1 "$base.out")" ]; then
      echo "as before: $(basename "$base"): run-ahead differs from the plain run in both builds: $(tail -1 "$base.out")"
      ra_known=$((ra_known + 1))
    else
      echo "DIFFERENT $(basename "$base"): run-ahead check: $(tail -1 "$base.out") (older build: $(tail -1 "$base.old.out"))"
      differ=1
    fi
  done
  echo "[compare] $ra_runs run-ahead checks ($RA_FRAMES frames each), $ra_known failing in the older build as well"
fi

if [ $differ = 0 ]; then
  echo "[compare] IDENTICAL"
  [ $KEEP = 1 ] || rm -rf "$RUNS"
else
  echo "[compare] DIFFERENCES FOUND (the files are in $RUNS)"
fi
exit $differ
