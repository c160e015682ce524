#!/usr/bin/env bash
# check-imports.sh OBJDUMP FILE ALLOWED_DLL...
# Fails when FILE imports a DLL outside the allowed list (case-insensitive), e.g. a
# compiler runtime DLL that a static link should have folded in.
set -euo pipefail
objdump=$1 file=$2
shift 2
allowed=$(printf '%s\n' "$@" | tr '[:upper:]' '[:lower:]')
imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
[ -n "$imports" ] || { echo "$file: no import table found"; exit 1; }
status=0
for dll in $imports; do
  if ! grep -qxF "$dll" <<<"$allowed"; then
    echo "$file imports $dll, which is not an allowed system DLL"
    status=1
  fi
done
echo "$file imports: $(echo $imports)"
exit $status
