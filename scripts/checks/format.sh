#!/usr/bin/env bash
# Every tracked .cpp and .h must read as clang-format writes it with the repository's .clang-format.
# Run by scripts/test after CTest; can be run alone. `clang-format -i FILE` puts a file right.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if clang-format --dry-run --Werror "${files[@]}" 2>"$log"; then
  echo "-- format: all ${#files[@]} files as clang-format writes them"
  exit 0
fi
head -n 40 "$log"
differ=$(grep -c 'clang-format-violations' "$log" || true)
named=$(grep 'clang-format-violations' "$log" | cut -d: -f1 | sort -u | wc -l)
echo "-- format: $differ places in $named files differ from clang-format"
exit 1
