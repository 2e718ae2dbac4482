#!/usr/bin/env bash
# What a clean build costs: configures and builds a source tree in a fresh
# temporary folder with ccache off, and prints the build's CPU and wall time.
#
#   scripts/build_cost.sh [--cores N | --cpus LIST] [-j N] [--target T] [-DVAR=VALUE]
#                         [--log FILE] [--keep] [SOURCE_DIR]
#
#   --cores N   run on cores 0..N-1 only (taskset); -j defaults to N
#   --cpus LIST run on the cores of LIST only (taskset -c, e.g. 4-7); -j defaults
#               to their count
#   -j N        parallel jobs (default: --cores, else every core)
#   --target T  build target T (may repeat) instead of everything
#   -DVAR=VALUE passed on to the configure step
#   --log FILE  copy the build's .ninja_log there (start ms, end ms, mtime, output)
#   --keep      leave the build folder in place and print its path
#   SOURCE_DIR  the tree to build (default: this checkout); its setup must have
#               run (scripts/setup.sh), as the build needs the npm packages
#
# Prints `build_cpu_s: <user+system seconds>` and `build_wall_s: <seconds>` for
# the build step, then the user/system split, the configure step's cost and the
# machine's one-minute load average while the build ran (mean and highest of a
# sample every 5 s). CPU seconds sum over every compiler and linker the build
# ran, so they vary less with the machine's load than the wall time does; the
# load says how far two runs' wall times compare.
set -euo pipefail

cores=""
cpus=""
jobs=""
log=""
keep=0
src=""
targets=()
defines=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    -D*) defines+=("$1"); shift ;;
    --log) log=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "build_cost: unknown option $1" >&2; exit 2 ;;
    *) src=$1; shift ;;
  esac
done
src=$(cd "${src:-$(dirname "$0")/..}" && pwd)
[ -z "$cores" ] || cpus="0-$((cores - 1))"

pin=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
  [ -n "$jobs" ] || jobs=$(taskset -c "$cpus" nproc)
fi
[ -n "$jobs" ] || jobs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/build_cost.XXXXXX")
sampler=""
cleanup() {
  [ -z "$sampler" ] || kill "$sampler" 2>/dev/null || true
  [ "$keep" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

# Neither a cache of earlier compiles nor one filled by this build may count.
export CCACHE_DISABLE=1

# Runs a command; leaves "<user> <system> <wall>" seconds, for it and every
# process it waited for, in $work/time.txt.
measure() {
  /usr/bin/time -f '%U %S %e' -o "$work/time.txt" "$@" >>"$work/output.log" 2>&1 || {
    echo "build_cost: failed: $*" >&2
    tail -n 40 "$work/output.log" >&2
    exit 1
  }
}

measure "${pin[@]}" cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${defines[@]}"
read -r cu cs cw < <(tail -n 1 "$work/time.txt")
( while :; do cut -d' ' -f1 /proc/loadavg >>"$work/load.txt"; sleep 5; done ) &
sampler=$!
measure "${pin[@]}" cmake --build "$work/build" -j "$jobs" "${targets[@]}"
kill "$sampler" 2>/dev/null || true
sampler=""
read -r bu bs bw < <(tail -n 1 "$work/time.txt")
read -r lmean lmax < <(awk '{ s += $1; if ($1 > m) m = $1 } END { printf "%.1f %.1f\n", s / NR, m }' \
  "$work/load.txt")

[ -z "$log" ] || cp "$work/build/.ninja_log" "$log"

awk -v u="$bu" -v s="$bs" -v w="$bw" -v cu="$cu" -v cs="$cs" -v cw="$cw" \
    -v j="$jobs" -v c="${cpus:-all}" -v lm="$lmean" -v lx="$lmax" 'BEGIN {
  printf "build_cpu_s: %.0f\n", u + s
  printf "build_wall_s: %.0f\n", w
  printf "build_user_s: %.0f\nbuild_sys_s: %.0f\n", u, s
  printf "configure_cpu_s: %.1f\nconfigure_wall_s: %.1f\n", cu + cs, cw
  printf "jobs: %s\ncores: %s\n", j, c
  printf "load_avg_mean: %s\nload_avg_max: %s\n", lm, lx
}'
if [ "$keep" = 1 ]; then echo "build_dir: $work/build"; fi
