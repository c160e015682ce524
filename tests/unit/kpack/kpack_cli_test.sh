#!/usr/bin/env bash
# kpack's command line: exit codes, one-line messages on stderr, no output left behind
# by a failed build, and a build/list/verify/extract round trip.
set -uo pipefail
kpack=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

python3 - <<'PY'
stub = bytearray(2048); stub[0:2] = b"MZ"; stub[256:258] = b"PE"
open("stub.exe", "wb").write(stub)
PY
printf 'MZ engine' > Engine.exe
head -c 200000 /dev/urandom > data.bin
printf 'hello\n' > readme.txt
cat > good.ini <<'INI'
[package]
stub = stub.exe
show_activity_bar = yes
[info]
token = CLI-TOKEN
[engine]
file = Engine.exe
arguments = /s
[files]
data.bin
readme.txt
[language English]
s1 = Extracting Files...
INI

"$kpack" build good.ini -o good.exe --quiet || fail "build of a good manifest"
"$kpack" verify good.exe >verify.out 2>&1 || fail "verify of a good package: $(cat verify.out)"
grep -q ': ok$' verify.out || fail "verify prints ok"
"$kpack" list good.exe >list.out || fail "list"
grep -q 'Engine.exe  arguments: "/s"' list.out || fail "list shows the engine: $(cat list.out)"
grep -q 'data.bin  200000 bytes' list.out || fail "list shows data.bin"
grep -q '("CLI-TOKEN")' list.out || fail "list shows the decoded token"
grep -q 'language English: s1' list.out || fail "list shows the language keys"
"$kpack" extract good.exe out --quiet || fail "extract"
cmp -s out/data.bin data.bin || fail "extracted data.bin differs"
cmp -s out/Engine.exe Engine.exe || fail "extracted engine differs"

# The thread count changes nothing in the bytes; a bad one is a usage error.
"$kpack" build good.ini -o t1.exe --quiet --threads 1 || fail "build with one thread"
"$kpack" build good.ini -o t3.exe --quiet --threads 3 || fail "build with three threads"
cmp -s t1.exe t3.exe || fail "one and three threads build different bytes"
"$kpack" verify t3.exe --quiet --threads 2 || fail "verify with two threads"
for bad in 0 x 257 -1 ""; do
  "$kpack" verify good.exe --threads "$bad" >/dev/null 2>err.txt
  [ $? -eq 2 ] && grep -q -- '--threads needs a number from 1 to 256' err.txt || fail "--threads '$bad' is a usage error"
done
"$kpack" verify good.exe --threads >/dev/null 2>&1; [ $? -eq 2 ] || fail "--threads without a number is a usage error"

# Failures: non-zero exit, exactly one line on stderr, no output file.
expect_failure() {
  local what=$1 pattern=$2; shift 2
  "$@" >/dev/null 2>err.txt
  local status=$?
  [ "$status" -ne 0 ] || fail "$what: exit code 0"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$what: expected one line, got: $(cat err.txt)"
  grep -q -- "$pattern" err.txt || fail "$what: message '$(cat err.txt)' lacks '$pattern'"
}
sed 's/^readme.txt$/..\/up.txt = readme.txt/' good.ini > badname.ini
expect_failure "name with path parts" "is not a plain file name" "$kpack" build badname.ini -o bad.exe
sed 's/^readme.txt$/missing.txt/' good.ini > missing.ini
expect_failure "missing file" "missing.txt\" is not a readable file" "$kpack" build missing.ini -o bad.exe
printf '[engine]\nfile = Engine.exe\n' >> good.ini
expect_failure "second engine" "a second engine block" "$kpack" build good.ini -o bad.exe
expect_failure "missing manifest" "cannot read the manifest" "$kpack" build nowhere.ini -o bad.exe
[ ! -e bad.exe ] && [ ! -e bad.exe.kpack-partial ] || fail "a failed build left an output file"

python3 - <<'PY'
data = bytearray(open("good.exe", "rb").read())
data[-74 + 12] ^= 0xFF          # break the magic
open("nomagic.exe", "wb").write(data)
PY
expect_failure "verify without magic" "no package: magic" "$kpack" verify nomagic.exe
expect_failure "list without magic" "no package: magic" "$kpack" list nomagic.exe
"$kpack" frobnicate >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown command gives exit code 2"

letters=$("$kpack" token PLAIN-1) || fail "token"
[[ $letters =~ ^[A-W]+$ ]] || fail "token prints letters: $letters"

[ "$failures" -eq 0 ] && echo "kpack cli: all checks passed"
exit "$failures"
