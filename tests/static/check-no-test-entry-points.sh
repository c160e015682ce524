#!/usr/bin/env bash
# check-no-test-entry-points.sh OBJDUMP FILE...
# Fails when a shipped binary exports or contains a symbol whose name speaks of testing
# ("...ForTesting", a test framework's "testing::"): seams belong to test-only libraries.
set -euo pipefail
objdump=$1
shift
status=0
for file in "$@"; do
  exports=$("$objdump" -p "$file" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p')
  symbols=$("$objdump" -t "$file" 2>/dev/null | awk '{print $NF}')
  found=$(printf '%s\n%s\n' "$exports" "$symbols" | grep -i 'testing' | sort -u | head -n 10 || true)
  if [ -n "$found" ]; then
    echo "$file carries test entry points:"
    echo "$found"
    status=1
  else
    echo "$file: no test entry points ($(wc -l <<<"$symbols") symbols looked at)"
  fi
done
exit $status
