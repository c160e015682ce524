#!/usr/bin/env bash
# Checks that each export of Selvid.dll leads to the function or variable of its own name:
# the export's address equals the address of the DLL's symbol of that name. A decorated name
# "?Name@@..." must lead to the C-linkage symbol Name; the exported constructor of the sample
# class leads to CSelvid::Construct() and its assignment to CSelvid::operator=.
# Usage: check-export-targets.sh OBJDUMP NM DLL
set -euo pipefail
objdump=$1 nm=$2 dll=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$objdump" -p "$dll" >"$work/headers"
base=$(awk '$1 == "ImageBase" {print $2}' "$work/headers")
# Export address table: index and RVA; name table: index and name.
awk '/Export Address Table -- Ordinal Base/ {on=1; next} /\[Ordinal\/Name Pointer\] Table/ {on=0}
     on && /Export RVA/ {gsub(/[][]/, " "); print $1, $4}' "$work/headers" >"$work/rvas"
awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\s*$/ {on=0}
     on {gsub(/[][]/, " "); print $1, $2}' "$work/headers" >"$work/names"
"$nm" "$dll" >"$work/symbols"
"$nm" -C "$dll" >"$work/demangled"
[ -s "$work/names" ] && [ -s "$work/symbols" ] || { echo "no export table or no symbol table in $dll"; exit 1; }
case "$("$objdump" -f "$dll")" in *pei-i386*) prefix=_ ;; *) prefix= ;; esac

status=0 checked=0
while read -r index name; do
  rva=$(awk -v i="$index" '$1 == i {print $2}' "$work/rvas")
  case "$name" in
    '??0CSelvid@@'*) address=$(awk '$3 == "CSelvid::Construct()" {print $1}' "$work/demangled") ;;
    '??4CSelvid@@'*) address=$(awk '$3 == "CSelvid::operator=(CSelvid" {print $1}' "$work/demangled") ;;
    '?'*)
      internal=${name#\?}
      internal=${internal%%@@*}
      address=$(awk -v n="$prefix$internal" '$3 == n {print $1}' "$work/symbols") ;;
    *) address=$(awk -v n="$prefix$name" '$3 == n {print $1}' "$work/symbols") ;;
  esac
  if [ -z "$rva" ] || [ "$(wc -w <<<"$address")" -ne 1 ]; then
    echo "$name: no single symbol to compare with (export RVA '${rva}', symbols '${address}')"
    status=1
    continue
  fi
  if [ $((16#$address - 16#$base)) -ne $((16#$rva)) ]; then
    printf '%s: exported at RVA %s, but its function or variable is at RVA %x\n' "$name" "$rva" \
      $((16#$address - 16#$base))
    status=1
  fi
  checked=$((checked + 1))
done <"$work/names"
echo "$checked exports of $dll checked against their symbols"
exit $status
