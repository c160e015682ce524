#!/usr/bin/env bash
# Builds the packages of the web-download tests once the loopback servers run (their port is
# part of every web stub): the real package Full.exe and a foreign one, served by nginx under
# /web/, and web-download stubs that point at them.
#   webstubs.sh SERVER_STATE KPACK WEB_STUB_EXE ENGINE_EXE FAULT_STUB_EXE
# FAULT_STUB_EXE is the test build of the stub, whose large allocations can be made to fail.
set -euo pipefail
state=$(cd "$1" && pwd)
kpack=$2 stub=$3 engine=$4 fault_stub=$5
port=$(sed -n 's/^http=//p' "$state/ports.txt")
[ -n "$port" ] || { echo "webstubs: the servers are not running" >&2; exit 1; }
work=$state/webstubs
www=$state/www/web
rm -rf "$work" "$www"
mkdir -p "$work/beside" "$www"
cd "$work"
printf 'payload of the real package\n' > payload.txt

# A setup package whose token is also in its download list, where a web stub compares it.
real_package() { # name token [payload-file [package-lines]]
  cat > "$1.ini" <<INI
[package]
stub = $stub
${4:-}
[info]
token = $2
[download]
url = unused
file = unused
token = $2
[engine]
file = $engine
[files]
${3:-payload.txt}
INI
  "$kpack" build "$1.ini" -o "$www/$1.exe" --quiet
}
real_package Full NETTEST-WEB-TOKEN
real_package Other NETTEST-OTHER-TOKEN
size=$(stat -c %s "$www/Full.exe")

web_stub() { # output file extra-package-lines extra-download-lines [stub]
  printf '[package]\nstub = %s\nweb_download_stub = yes\n%b[download]\nurl = http://127.0.0.1:%s/web\nfile = %s\ntoken = NETTEST-WEB-TOKEN\nsize = %s\n%b' \
    "${5:-$stub}" "$3" "$port" "$2" "$size" "${4:-}" > "$1.ini"
  "$kpack" build "$1.ini" -o "$1" --quiet
}
web_stub web_full.exe Full.exe ""
web_stub web_other.exe Other.exe ""
web_stub web_missing.exe Missing.exe ""
web_stub web_ask.exe Full.exe 'ask_before_download = yes\n'
# Beside the stub lies Local.exe (the real package under another name); the server has none.
web_stub beside/web_local.exe Local.exe ""
web_stub beside/web_local_always.exe Local.exe "" 'always = yes\n'
cp "$www/Full.exe" beside/Local.exe
# A stub that leaves its auto-update agent copy, "signed": 3,000 bytes of certificate table
# follow the package, as a signature would.
web_stub web_agent.exe Full.exe 'creates_agent_copy = yes\n[info]\nprogram = Agent.exe\n'
cp web_agent.exe web_agent_signed.exe
head -c 3000 /dev/zero | tr '\0' 'S' >> web_agent_signed.exe
stat -c %s web_agent.exe > web_agent.size
# A slow source: the fault server drips 2,000,000 bytes, 8 KiB every 40 ms (its URL ends in
# the file name "40").
fault=$(sed -n 's/^fault=//p' "$state/ports.txt")
printf '[package]\nstub = %s\nweb_download_stub = yes\n[download]\nurl = http://127.0.0.1:%s/drip/2000000/8192\nfile = 40\ntoken = NETTEST-WEB-TOKEN\nsize = 2000000\n' \
  "$stub" "$fault" > web_slow.ini
"$kpack" build web_slow.ini -o web_slow.exe --quiet
# Web stubs whose download list carries the real package's SHA-256 as a sixth item: taken by
# kpack from the real package itself, and a wrong one given by hand.
web_stub web_digest_ok.exe Full.exe "" "package = $www/Full.exe\n"
web_stub web_digest_bad.exe Full.exe "" "sha256 = $(sha256sum payload.txt | cut -d' ' -f1)\n"
"$kpack" list web_digest_ok.exe | grep -q "sha256=$(sha256sum "$www/Full.exe" | cut -d' ' -f1)" \
  || { echo "webstubs: kpack did not record the real package's SHA-256" >&2; exit 1; }
# Failures while the downloaded package runs. Corrupt.exe: its last block (a compressible file)
# has a broken Adler-32. Large.exe: one 3 MiB block, which the test build of the stub cannot
# allocate under the limit the test gives it.
python3 -c "print('a line of the compressible payload\\n' * 2000, end='')" > compressible.txt
real_package Corrupt NETTEST-WEB-TOKEN compressible.txt
python3 - "$www/Corrupt.exe" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
data[len(data) - 74 - 1] ^= 0xFF  # the last byte of the last block: its Adler-32
open(path, 'wb').write(data)
PY
"$kpack" verify "$www/Corrupt.exe" --quiet 2>/dev/null \
  && { echo "webstubs: Corrupt.exe is not corrupt" >&2; exit 1; }
python3 -c "import random, sys; sys.stdout.buffer.write(random.Random(13).randbytes(3 << 20))" > large.bin
real_package Large NETTEST-WEB-TOKEN large.bin 'block_size = 4194304'
web_stub web_corrupt.exe Corrupt.exe ""
web_stub web_large_fault_stub.exe Large.exe "" "" "$fault_stub"
# Signed downloads. Web stubs whose package carries the team's public key run a real package
# only with a valid <name>.sig from the same source. Each real package has bytes of its own:
# Full.exe and Tampered.exe are signed by the team's key (Tampered.exe changed afterwards),
# Forged.exe by another key, Swapped.exe.sig is Full.exe's signature, Unsigned.exe has none.
"$kpack" keygen team.key > team.pub 2>/dev/null
"$kpack" keygen rogue.key > rogue.pub 2>/dev/null
for name in Unsigned Forged Swapped Tampered; do
  printf 'payload of %s\n' "$name" > "payload-$name.txt"
  real_package "$name" NETTEST-WEB-TOKEN "payload-$name.txt"
done
"$kpack" sign "$www/Full.exe" "$www/Tampered.exe" --key team.key --quiet
"$kpack" sign "$www/Forged.exe" --key rogue.key --quiet
cp "$www/Full.exe.sig" "$www/Swapped.exe.sig"
python3 - "$www/Tampered.exe" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
data[100] ^= 0x01  # a byte of the DOS stub: the package still reads and runs
open(path, 'wb').write(data)
PY
for name in Full Unsigned Forged Swapped Tampered; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  web_stub "web_signed_$lower.exe" "$name.exe" "public_key = $work/team.pub\n"
done
web_stub web_nokey_unsigned.exe Unsigned.exe ""
"$kpack" list web_signed_full.exe | grep -q '^public key: 04' \
  || { echo "webstubs: kpack did not store the public key" >&2; exit 1; }
# The package beside the stub: signed in beside/, without a signature in beside_unsigned/.
mkdir -p beside_unsigned
web_stub beside/web_signed_local.exe Local.exe "public_key = $work/team.pub\n"
"$kpack" sign beside/Local.exe --key team.key --quiet
cp beside/web_signed_local.exe beside/Local.exe beside_unsigned/
echo "webstubs: built for port $port"
