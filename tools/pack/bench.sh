#!/usr/bin/env bash
# Benchmark of kpack build and kpack verify on a mixed data set (text, random bytes, zeros),
# beside gzip -6 of the same files. Not a test. scripts/bench gives the project's whole table.
# Usage: tools/pack/bench.sh [MiB, default 512] [kpack binary] [threads, default all cores]
# Prints MB/s (of input file bytes), CPU MB/s, peak resident memory and sizes.
set -euo pipefail
cd "$(dirname "$0")/../.."
size_mib=${1:-512}
kpack=${2:-build/host/bin/kpack}
threads=${3:-$(nproc)}
[ -x "$kpack" ] || { echo "bench: build kpack first (cmake --build build/host --target kpack)"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: needs GNU time (/usr/bin/time)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 tools/pack/make-bench-data.py "$work" "$size_mib"
inputs=("$work"/text.log "$work"/binary.bin "$work"/zeros.img)
input_bytes=$(du -cb "${inputs[@]}" | tail -n 1 | cut -f1)

measure() {  # name, command...
  local name=$1; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null
  read -r seconds user system peak_kib <"$work/time.txt"
  # Wall-clock MB/s depends on what else runs on the machine; CPU MB/s much less.
  python3 -c "import sys; b,s,c,k=int(sys.argv[1]),float(sys.argv[2]),float(sys.argv[3])+float(sys.argv[4]),int(sys.argv[5]); \
print(f'{sys.argv[6]:7s} {b/1e6:8.1f} MB in {s:6.2f} s = {b/1e6/max(s,0.01):7.1f} MB/s wall, ' \
      f'{c:6.2f} s CPU = {b/1e6/max(c,0.01):7.1f} MB/s CPU, peak memory {k/1024:6.1f} MiB')" \
    "$input_bytes" "$seconds" "$user" "$system" "$peak_kib" "$name"
}
echo "kpack benchmark: ${size_mib} MiB input (text, random, zeros), $(nproc) cores, $threads threads"
measure build "$kpack" build "$work/bench.ini" -o "$work/bench.exe" --quiet --threads "$threads"
measure gzip-6 sh -c 'gzip -6 -c "$@" >"$0"' "$work/bench.gz" "${inputs[@]}"
measure verify "$kpack" verify "$work/bench.exe" --quiet --threads "$threads"
measure gzip-d gzip -d -c "$work/bench.gz"
echo "package: $(stat -c %s "$work/bench.exe") bytes (stub 261120 included); gzip -6: $(stat -c %s "$work/bench.gz") bytes"
