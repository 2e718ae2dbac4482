#!/usr/bin/env bash
# Runs every bench_* program of a build folder, one after another.
set -euo pipefail
build_dir=${1:-build}
status=0
while IFS= read -r bench; do
  echo "== $(basename "$bench")"
  "$bench" || status=1
done < <(find "$build_dir" -type f -name 'bench_*' -perm -u+x | sort)
exit $status
