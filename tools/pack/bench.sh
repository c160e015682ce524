#!/usr/bin/env bash
# Benchmark of kpack build and kpack verify on a mixed data set (text, binaries, zeros).
# Not a test. Usage: tools/pack/bench.sh [MiB, default 512] [kpack binary]
# Prints MB/s (of input file bytes) and peak resident memory of each command.
set -euo pipefail
cd "$(dirname "$0")/../.."
size_mib=${1:-512}
kpack=${2:-build/host/bin/kpack}
[ -x "$kpack" ] || { echo "bench: build kpack first (cmake --build build/host --target kpack)"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: needs GNU time (/usr/bin/time)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A third text (repetitive, compresses well), a third random bytes (stored), a third zeros.
third=$((size_mib / 3))
python3 - "$work" "$third" "$((size_mib - 2 * third))" <<'PY'
import os, random, sys
work, third, rest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
mib = 1 << 20
rng = random.Random(1)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
with open(os.path.join(work, 'text.log'), 'w') as f:
    written = 0
    while written < third * mib:
        line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
        f.write(line)
        written += len(line)
with open(os.path.join(work, 'binary.bin'), 'wb') as f:
    for _ in range(third):
        f.write(os.urandom(mib))
with open(os.path.join(work, 'zeros.img'), 'wb') as f:
    for _ in range(rest):
        f.write(bytes(mib))
stub = bytearray(261120); stub[0:2] = b'MZ'; stub[256:258] = b'PE'
open(os.path.join(work, 'stub.exe'), 'wb').write(stub)
PY
printf 'MZ engine' > "$work/Engine.exe"
cat > "$work/bench.ini" <<INI
[package]
stub = stub.exe
[info]
token = BENCH-TOKEN
[engine]
file = Engine.exe
[files]
text.log
binary.bin
zeros.img
[language English]
s1 = Extracting Files...
INI
input_bytes=$(du -cb "$work"/text.log "$work"/binary.bin "$work"/zeros.img | tail -n 1 | cut -f1)

measure() {  # name, command...
  local name=$1; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" --quiet >/dev/null
  read -r seconds user system peak_kib <"$work/time.txt"
  # Wall-clock MB/s depends on what else runs on the machine; CPU MB/s much less.
  python3 -c "import sys; b,s,c,k=int(sys.argv[1]),float(sys.argv[2]),float(sys.argv[3])+float(sys.argv[4]),int(sys.argv[5]); \
print(f'{sys.argv[6]:7s} {b/1e6:8.1f} MB in {s:6.2f} s = {b/1e6/max(s,0.01):7.1f} MB/s wall, ' \
      f'{c:6.2f} s CPU = {b/1e6/max(c,0.01):7.1f} MB/s CPU, peak memory {k/1024:6.1f} MiB')" \
    "$input_bytes" "$seconds" "$user" "$system" "$peak_kib" "$name"
}
echo "kpack benchmark: ${size_mib} MiB input (text, random, zeros), $(nproc) cores"
measure build "$kpack" build "$work/bench.ini" -o "$work/bench.exe"
echo "package: $(stat -c %s "$work/bench.exe") bytes"
measure verify "$kpack" verify "$work/bench.exe"
