#!/usr/bin/env bash
# Checks the export table of Selvid.dll against the expected list: every expected name is
# exported, nothing else is. Where a Microsoft demangler is at hand (llvm-undname), each
# decorated name must also read as the expected signature.
# Usage: check-exports.sh OBJDUMP DLL EXPECTED_LIST
set -euo pipefail
objdump=$1 dll=$2 expected=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\s*$/ {on=0} on {print $NF}' \
  | sort >"$work/actual"
grep -v '^#' "$expected" | cut -f1 | sort >"$work/wanted"

status=0
if ! diff -u "$work/wanted" "$work/actual" >"$work/diff"; then
  echo "export table of $dll differs from $expected (- missing, + unexpected):"
  cat "$work/diff"
  status=1
fi
count=$(wc -l <"$work/actual")
echo "$count exports in $dll"

undname=$(command -v llvm-undname || ls /usr/lib/llvm-*/bin/llvm-undname 2>/dev/null | head -n1 || true)
if [ -n "$undname" ]; then
  grep -v '^#' "$expected" | grep '^?' | sort >"$work/decorated" || true
  # llvm-undname answers each name with the name, its reading and a blank line.
  cut -f1 "$work/decorated" | "$undname" | awk 'NR % 3 == 1 {name=$0} NR % 3 == 2 {print name "\t" $0}' \
    | sort >"$work/read"
  if ! diff -u "$work/decorated" "$work/read" >"$work/readdiff"; then
    echo "decorated names do not read as their expected signatures (- expected, + read):"
    cat "$work/readdiff"
    status=1
  fi
  echo "decorated names checked with $undname"
else
  echo "no llvm-undname: decorated names compared as text only"
fi
exit $status
