#!/usr/bin/env bash
# Checks the export table of Selvid.dll against names a Microsoft-compatible compiler makes:
# clang, in Microsoft mode for the DLL's architecture, compiles a file that refers to every
# declaration of the host's view of the interface, and the names it has to import are exactly
# the names the DLL must export.
# Usage: check-export-oracle.sh CLANG LLVM_NM OBJDUMP TARGET DLL REFERENCES_CPP INCLUDE_ROOT
#   TARGET: i686 or x86_64; INCLUDE_ROOT: the repository top, where the file's includes start
set -euo pipefail
clang=$1 llvm_nm=$2 objdump=$3 target=$4 dll=$5 references=$6 root=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$clang" --target="$target-pc-windows-msvc" -std=c++17 -I"$root" -c "$references" -o "$work/references.obj"
# The 32-bit convention puts an underscore before undecorated C names; the DLL exports them bare.
"$llvm_nm" --undefined-only -j "$work/references.obj" | grep -v -x -e Use -e _Use \
  | { if [ "$target" = i686 ]; then sed -E 's/^_([^?])/\1/'; else cat; fi; } | sort >"$work/compiled"
"$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\s*$/ {on=0} on {print $NF}' \
  | sort >"$work/exported"

if ! diff -u "$work/compiled" "$work/exported" >"$work/diff"; then
  echo "export table of $dll differs from the names $target Microsoft code binds (- missing, + unexpected):"
  cat "$work/diff"
  exit 1
fi
echo "$(wc -l <"$work/exported") exports of $dll match the names clang makes for $target-pc-windows-msvc"
