#!/bin/sh
# check-size.sh FILE BUDGET_BYTES: prints the size of a shipped file and fails above its budget.
file=$1
budget=$2
size=$(wc -c < "$file") || exit 2
echo "$(basename "$file"): $size bytes (budget $budget, $((size * 100 / budget))% of it)"
[ "$size" -le "$budget" ]
