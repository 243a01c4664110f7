#!/usr/bin/env bash
# Fails when a C++ file of the tree leaves the format that .clang-format declares, naming each such
# file and the command that mends it. Checked with Debian's clang-format-14 only: other versions
# format the same settings differently.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh clang-format-14

unformatted=()
while IFS= read -r -d '' file; do
  clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard -- \
  '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These C++ files leave the format of .clang-format:" >&2
  for file in "${unformatted[@]}"; do
    printf '  %s: mend with clang-format-14 -i %q\n' "$file" "$file" >&2
  done
  exit 1
fi
echo "Every C++ file keeps the format of .clang-format."
