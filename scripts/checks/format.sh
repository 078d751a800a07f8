#!/usr/bin/env bash
# Every tracked .cpp and .h must read as clang-format writes it with the repository's .clang-format, and
# every tracked shell script must pass shellcheck. Run by scripts/test after CTest; can be run alone.
# `clang-format -i FILE` puts a file right.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
status=0

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if clang-format --dry-run --Werror "${files[@]}" 2>"$log"; then
  echo "-- format: all ${#files[@]} files as clang-format writes them"
else
  head -n 40 "$log"
  differ=$(grep -c 'clang-format-violations' "$log" || true)
  named=$(grep 'clang-format-violations' "$log" | cut -d: -f1 | sort -u | wc -l)
  echo "-- format: $differ places in $named files differ from clang-format"
  status=1
fi

# Shell scripts: *.sh, *.bash and whatever starts with a shell's #! line.
scripts=()
while IFS= read -r -d '' file; do
  case $file in
    *.sh | *.bash) scripts+=("$file") ;;
    *) head -n 1 "$file" 2>/dev/null | grep -qE '^#!(/usr/bin/env |/bin/)(ba)?sh\b' && scripts+=("$file") ;;
  esac
done < <(git ls-files -z)
if ! command -v shellcheck >/dev/null; then
  echo "-- format: shellcheck missing (scripts/setup installs it)"
  status=1
elif shellcheck -x "${scripts[@]}" >"$log" 2>&1; then
  echo "-- format: all ${#scripts[@]} shell scripts pass shellcheck"
else
  head -n 60 "$log"
  echo "-- format: shellcheck finds $(grep -c "^In " "$log") faults in shell scripts (shellcheck -x FILE shows them)"
  status=1
fi
exit $status
