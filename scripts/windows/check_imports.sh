#!/usr/bin/env bash
# Checks what the release folder's programs import: quillamore.exe and every DLL in the folder may
# import only the Windows system DLLs that scripts/windows/allowed_imports.txt lists and the DLLs
# shipped beside them. Fails naming each file and each DLL it imports that is neither.
#   scripts/windows/check_imports.sh FOLDER
set -euo pipefail
allowlist=$(cd "$(dirname "$0")" && pwd)/allowed_imports.txt
folder=$1

lower() { tr '[:upper:]' '[:lower:]'; }
allowed=$(grep -v -e '^#' -e '^[[:space:]]*$' "$allowlist" | lower)
shipped=$(find "$folder" -maxdepth 1 -type f -iname '*.dll' -printf '%f\n' | lower)
mapfile -t binaries < <(find "$folder" -type f \( -name quillamore.exe -o -iname '*.dll' \) | sort)
[ -f "$folder/quillamore.exe" ] || { echo "imports: $folder has no quillamore.exe" >&2; exit 1; }

failed=0
for binary in "${binaries[@]}"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p') ||
    { echo "imports: cannot read the imports of $binary" >&2; exit 1; }
  for dll in $imports; do
    name=$(lower <<<"$dll")
    if ! grep -qxF "$name" <<<"$allowed"$'\n'"$shipped"; then
      echo "imports: ${binary#"$folder"/} imports $dll, which is neither shipped beside it nor" \
        "a Windows system DLL that $allowlist allows" >&2
      failed=1
    fi
  done
done
[ "$failed" = 0 ] || exit 1
echo "imports: ${#binaries[@]} files import only allowed system DLLs and their own"
