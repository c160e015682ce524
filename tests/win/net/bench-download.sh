#!/usr/bin/env bash
# Benchmark (not a test): a 256 MiB file from a loopback nginx, fetched RUNS times each, in turn,
# by the stub's HTTP client (net_download_bench.exe, with its progress reporter, under Wine), by
# a bare WinINet read loop of ours at every read size from 8 KiB to 1 MiB (net_bare_read_loop.exe,
# under Wine) and by curl. Prints every time, then the medians and the ratios: ours over the
# fastest bare loop (the platform's own speed), and ours over curl.
#   tests/win/net/bench-download.sh [BUILD_DIR] [RUNS]     (defaults: build/win64, 5 runs)
# The last line is a row for a table (medians; the last ratio is that of the fastest runs):
#   "result: ours 250 MiB/s, bare 270 MiB/s (read 262144), ratio 0.93, curl 600 MiB/s, ratio to curl 0.42,
#    fastest-run ratio 0.95"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/win64}" && pwd)
runs=${2:-5}
mib=256
read_sizes=(8192 16384 32768 65536 131072 262144 524288 1048576)
state=$build/net-bench
ours_exe=$build/bin/net_download_bench.exe
bare_exe=$build/bin/net_bare_read_loop.exe
for f in "$ours_exe" "$bare_exe"; do
  [ -f "$f" ] || { echo "build it first: cmake --build $build --target net_download_bench net_bare_read_loop ($f)" >&2; exit 1; }
done
# The downloads land in memory (/dev/shm) where there is one: the disk's write-back on a shared
# machine would blur what is measured, the client's loop.
out=$state/out
[ -d /dev/shm ] && [ -w /dev/shm ] && out=$(mktemp -d /dev/shm/net-bench.XXXXXX)
mkdir -p "$out"

cleanup() {
  python3 "$here/netservers.py" stop "$state/servers" >/dev/null 2>&1 || true
  "$here/../../wine/harness" stop "$state/wine" >/dev/null 2>&1 || true
  rm -rf "$out"
}
trap cleanup EXIT

python3 "$here/netservers.py" start "$state/servers" --big "$mib"
"$here/../../wine/harness" start "$state/wine" >/dev/null
port=$(sed -n 's/^http=//p' "$state/servers/ports.txt")
url=http://127.0.0.1:$port/big.bin
served=$state/servers/www/big.bin
winpath() { echo "Z:$(echo "$1" | tr '/' '\\')"; }
wine_run() { WINE_HARNESS_STATE=$state/wine timeout 900 "$here/../../wine/wine-run" "$@" | tr -d '\r'; }
same_as_served() {
  cmp -s "$1" "$served" || { echo "$2: the download differs from the served file" >&2; exit 1; }
  rm -f "$1"
}

times=$out/times.txt
: >"$times"
for i in $(seq 1 "$runs"); do
  # Each program makes one transfer first that is not counted: the first of a process pays for
  # its start (the first touch of the buffer and the file system, WinINet's set-up).
  t=$(wine_run "$ours_exe" "$url" "$(winpath "$out/ours.bin")" 2 | tail -n 1)
  same_as_served "$out/ours.bin" ours
  echo "ours $t" >>"$times"
  line="run $i: ours ${t} s"
  # One process for every read size, so Wine starts once; each transfer times itself.
  wine_run "$bare_exe" "$url" "$(winpath "$out/bare.bin")" 1 "${read_sizes[-1]}" "${read_sizes[@]}" | tail -n +2 \
    >"$out/bare.txt"
  same_as_served "$out/bare.bin" "bare loop"
  grep '^read ' "$out/bare.txt" | sed 's/^read /bare /' >>"$times"
  c=$(timeout 600 curl -s -o "$out/curl.bin" -w '%{time_total}' "$url")
  same_as_served "$out/curl.bin" curl
  echo "curl $c" >>"$times"
  echo "$line, bare $(awk '{ printf "%s%s:%s", sep, $2, $3; sep = " " }' <(grep '^read ' "$out/bare.txt")) s, curl ${c} s"
done

python3 - "$times" "$mib" <<'PY'
import collections, statistics, sys
mib = int(sys.argv[2])
ours, curl, bare = [], [], collections.defaultdict(list)
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[0] == "ours":
        ours.append(float(parts[1]))
    elif parts[0] == "curl":
        curl.append(float(parts[1]))
    else:
        bare[int(parts[1])].append(float(parts[2]))
# Medians, and the fastest run of each: on a shared machine other work only ever adds time, so
# the fastest run is the steadiest measure of what a loop can do.
median = lambda seconds: mib / statistics.median(seconds)
fastest = lambda seconds: mib / min(seconds)
for size in sorted(bare):
    print("bare loop, reads of %7d bytes: median %4.0f MiB/s, fastest %4.0f MiB/s"
          % (size, median(bare[size]), fastest(bare[size])))
best = max(bare, key=lambda size: median(bare[size]))
best_fastest = max(fastest(bare[size]) for size in bare)
o, b, c = median(ours), median(bare[best]), median(curl)
print("median: ours %.0f MiB/s, best bare loop %.0f MiB/s (reads of %d bytes), curl %.0f MiB/s" % (o, b, best, c))
print("fastest runs: ours %.0f MiB/s, bare loop %.0f MiB/s, curl %.0f MiB/s" % (fastest(ours), best_fastest, fastest(curl)))
print("result: ours %.0f MiB/s, bare %.0f MiB/s (read %d), ratio %.2f, curl %.0f MiB/s, ratio to curl %.2f, "
      "fastest-run ratio %.2f" % (o, b, best, o / b, c, o / c, fastest(ours) / best_fastest))
PY
