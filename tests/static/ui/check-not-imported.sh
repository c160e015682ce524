#!/usr/bin/env bash
# check-not-imported.sh OBJDUMP FILE DLL
# Fails when FILE imports DLL at load time: the message box loads it at run time, from the
# system folder only.
set -euo pipefail
objdump=$1 file=$2 dll=$3
imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
[ -n "$imports" ] || { echo "$file: no import table found"; exit 1; }
if grep -qxF "$(tr '[:upper:]' '[:lower:]' <<<"$dll")" <<<"$imports"; then
  echo "$file imports $dll at load time"
  exit 1
fi
echo "$file imports: $(echo $imports)"
