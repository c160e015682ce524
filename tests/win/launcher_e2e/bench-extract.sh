#!/usr/bin/env bash
# Benchmark (not a test): the stub's extraction against a bare reference extraction of ours
# (extract_reference.exe: the same zlib, the same reads and WriteFile calls, no window and no
# checks), both under Wine on the same package, RUNS times each, alternately. The stub's time is
# its own "UnCompressTime" line on the debug channel (the pacing waits around the extraction are
# not part of it); its memory is the rise of its peak working set from the moment the extraction
# began. A second package holds one block of BIG_MIB MiB, for memory that must not follow the
# size of a block.
#   tests/win/launcher_e2e/bench-extract.sh [BUILD_DIR] [MIB] [RUNS] [BIG_MIB]
#   (defaults: build/win64, 192, 3, 1024)
# The last two lines are rows for a table: name, ours MiB/s, reference MiB/s, ratio, peak rise MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
size_mib=${2:-192}
runs=${3:-3}
big_mib=${4:-1024}
bin=$build/bin
kpack=$build/host-tools/kpack
[ -x "$kpack" ] || kpack=$root/build/host/bin/kpack
for f in "$bin/stub.exe" "$bin/extract_bench.exe" "$bin/extract_reference.exe" "$kpack"; do
  [ -f "$f" ] || { echo "bench-extract: $f is missing (build extract_bench, extract_reference, stub and kpack_tool)" >&2; exit 1; }
done
state=$build/extract-bench
work=$state/work
rm -rf "$work"
mkdir -p "$work/data" "$work/out"
cleanup() {
  "$root/tests/wine/harness" stop "$state/wine" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
winpath() { echo "Z:$(echo "$1" | tr '/' '\\')"; }

# A third text (compresses well), a third random bytes, a third zeros, in kpack's blocks.
third=$((size_mib / 3))
python3 - "$work/data" "$third" "$((size_mib - 2 * third))" <<'PY'
import os, random, sys
folder, third, rest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
mib = 1 << 20
rng = random.Random(1)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
with open(os.path.join(folder, 'text.log'), 'w') as f:
    written = 0
    while written < third * mib:
        line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
        f.write(line)
        written += len(line)
with open(os.path.join(folder, 'binary.bin'), 'wb') as f:
    for _ in range(third):
        f.write(rng.randbytes(mib))
with open(os.path.join(folder, 'zeros.img'), 'wb') as f:
    for _ in range(rest):
        f.write(bytes(mib))
PY
cat > "$work/bench.ini" <<INI
[package]
stub = $bin/stub.exe
[files]
text.log = $work/data/text.log
binary.bin = $work/data/binary.bin
zeros.img = $work/data/zeros.img
INI
"$kpack" build "$work/bench.ini" -o "$work/Mixed.exe" --quiet
content_bytes=$(cat "$work/data/"* | wc -c)

"$root/tests/wine/harness" start "$state/wine" >/dev/null
run() { WINE_HARNESS_STATE=$state/wine timeout 1200 "$root/tests/wine/wine-run" "$@" | tr -d '\r'; }
run "$bin/extract_bench.exe" make-big "$(winpath "$work/Big.exe")" "$big_mib" >/dev/null

measure() { # package name -> "ours_ms reference_ms peak_rise" per run
  local package=$1 ours ref
  for i in $(seq 1 "$runs"); do
    ours=$(run "$bin/extract_bench.exe" run "$(winpath "$package")" | grep '^stub ')
    rm -rf "$work/out" && mkdir -p "$work/out"
    ref=$(run "$bin/extract_reference.exe" "$(winpath "$package")" "$(winpath "$work/out")" | grep '^reference ')
    rm -rf "$work/out" && mkdir -p "$work/out"
    echo "$ours $ref"
  done
}

report() { # name content_bytes lines...
  python3 - "$@" <<'PY'
import re, statistics, sys
name, content = sys.argv[1], int(sys.argv[2])
ours, refs, rises = [], [], []
for line in sys.argv[3].strip().splitlines():
    ms = [float(x) for x in re.findall(r'ms=([0-9.]+)', line)]
    field = lambda key: int(re.search(key + r'=(\d+)', line).group(1))
    if field('bytes') != content:
        sys.exit("%s: the reference wrote %d bytes, the package holds %d" % (name, field('bytes'), content))
    ours.append(ms[0])
    refs.append(ms[1])
    rises.append((field('peak') - field('baseline')) / 2**20)
    print("  %s run %d: ours %.0f ms, reference %.0f ms, peak rise %.1f MiB" % (name, len(ours), ms[0], ms[1], rises[-1]))
mib = content / 2**20
o, r = mib / (statistics.median(ours) / 1000), mib / (statistics.median(refs) / 1000)
print("%s  %.1f MiB/s  %.1f MiB/s  %.2f  %.1f" % (name, o, r, o / r, max(rises)))
PY
}

echo "extraction of $size_mib MiB (kpack blocks) and of one $big_mib MiB block; $runs runs each"
echo "name  ours  reference  ratio(ours/reference)  peak-rise-MiB"
report "extract-mixed-${size_mib}MiB" "$content_bytes" "$(measure "$work/Mixed.exe")"
report "extract-one-block-${big_mib}MiB" "$((big_mib << 20))" "$(measure "$work/Big.exe")"
