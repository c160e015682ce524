#!/usr/bin/env bash
# Benchmark (not a test): a 256 MiB file from a loopback nginx, fetched alternately by the
# stub's HTTP client (net_download_bench.exe under Wine) and by curl, RUNS times each; prints
# every time and the ratio of the median speeds (ours / curl).
#   tests/win/net/bench-download.sh [BUILD_DIR] [RUNS]     (BUILD_DIR defaults to build/win64)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/win64}" && pwd)
runs=${2:-5}
state=$build/net-bench
bench=$build/bin/net_download_bench.exe
[ -x "$bench" ] || [ -f "$bench" ] || { echo "build net_download_bench first: cmake --build $build --target net_download_bench" >&2; exit 1; }
mkdir -p "$state/out"

cleanup() {
  python3 "$here/netservers.py" stop "$state/servers" >/dev/null 2>&1 || true
  "$here/../../wine/harness" stop "$state/wine" >/dev/null 2>&1 || true
  rm -f "$state/out/"*
}
trap cleanup EXIT

python3 "$here/netservers.py" start "$state/servers" --big 256
"$here/../../wine/harness" start "$state/wine" >/dev/null
port=$(sed -n 's/^http=//p' "$state/servers/ports.txt")
url=http://127.0.0.1:$port/big.bin
winout="Z:$(echo "$state/out/ours.bin" | tr '/' '\\')"

ours=() theirs=()
for i in $(seq 1 "$runs"); do
  t=$(WINE_HARNESS_STATE=$state/wine timeout 600 "$here/../../wine/wine-run" "$bench" "$url" "$winout" 1 | tr -d '\r' | tail -n 1)
  cmp -s "$state/out/ours.bin" "$state/servers/www/big.bin" || { echo "our download differs from the file" >&2; exit 1; }
  rm -f "$state/out/ours.bin"
  c=$(timeout 600 curl -s -o "$state/out/curl.bin" -w '%{time_total}' "$url")
  rm -f "$state/out/curl.bin"
  echo "run $i: ours ${t} s, curl ${c} s"
  ours+=("$t") theirs+=("$c")
done

python3 - "${ours[*]}" "${theirs[*]}" <<'PY'
import statistics, sys
ours = [float(x) for x in sys.argv[1].split()]
curl = [float(x) for x in sys.argv[2].split()]
mib = 256
mo, mc = statistics.median(ours), statistics.median(curl)
print("median: ours %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s); speed ratio ours/curl = %.2f"
      % (mo, mib / mo, mc, mib / mc, mc / mo))
PY
