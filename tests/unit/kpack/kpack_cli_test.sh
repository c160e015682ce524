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
# Failures: non-zero exit, exactly one line on stderr.
expect_failure() {
  local what=$1 pattern=$2; shift 2
  "$@" >/dev/null 2>err.txt
  local status=$?
  [ "$status" -ne 0 ] || fail "$what: exit code 0"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$what: expected one line, got: $(cat err.txt)"
  grep -q -- "$pattern" err.txt || fail "$what: message '$(cat err.txt)' lacks '$pattern'"
}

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

# --volume-size: the span launcher and its volumes; list, verify and extract take either, and a
# missing volume is named.
"$kpack" build good.ini -o span.exe --volume-size 64K --quiet || fail "build with volumes"
volumes=$(ls span.exe.[0-9][0-9][0-9] 2>/dev/null | wc -l)
[ "$volumes" -ge 4 ] || fail "200,000 bytes in volumes of 64 KiB: $(ls)"
"$kpack" verify span.exe --quiet || fail "verify of the launcher"
"$kpack" verify span.exe.001 --quiet || fail "verify of the first volume"
"$kpack" list span.exe >span.out || fail "list of the launcher"
grep -q "^volumes: $volumes " span.out || fail "list names the volumes: $(cat span.out)"
"$kpack" extract span.exe.001 spanout --quiet || fail "extract from the first volume"
cmp -s spanout/data.bin data.bin || fail "data.bin extracted from the volumes differs"
mv span.exe.002 aside
expect_failure "a missing volume" "volume 2 (span.exe.002) is missing" "$kpack" verify span.exe
expect_failure "a missing volume, extract" "volume 2 (span.exe.002) is missing" "$kpack" extract span.exe spanout2
"$kpack" build good.ini -o span.exe --volume-size 1K >/dev/null 2>&1; [ $? -eq 2 ] || fail "--volume-size 1K is a usage error"

# Failures: non-zero exit, exactly one line on stderr, no output file.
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

# Keys and signatures: keygen prints the public key, sign writes FILE.sig that openssl checks,
# checksig takes a PEM key or a package that carries one, and every fault is one line.
"$kpack" keygen team.key >team.pub 2>keygen.err || fail "keygen: $(cat keygen.err)"
grep -q 'BEGIN PUBLIC KEY' team.pub || fail "keygen prints the public key: $(cat team.pub)"
grep -q 'keep it away' keygen.err || fail "keygen says where the private key is: $(cat keygen.err)"
expect_failure "keygen over an existing key" "kpack never replaces a key" "$kpack" keygen team.key
"$kpack" sign good.exe readme.txt --key team.key --quiet || fail "sign two files"
openssl dgst -sha256 -verify team.pub -signature good.exe.sig good.exe >/dev/null || fail "openssl checks kpack's signature"
openssl dgst -sha256 -sign team.key -out data.bin.sig data.bin || fail "openssl signs"
"$kpack" checksig data.bin readme.txt --key team.pub >check.out || fail "checksig of openssl's and kpack's signatures"
[ "$(grep -c 'signature ok' check.out)" -eq 2 ] || fail "checksig reports each file: $(cat check.out)"
sed 's/^\[info\]$/public_key = team.pub\n[info]/' good.ini | sed '/^\[engine\]$/,$d' > keyed.ini
"$kpack" build keyed.ini -o keyed.exe --quiet || fail "build with public_key"
"$kpack" list keyed.exe | grep -q '^public key: 04[0-9a-f]\{128\} ' || fail "list shows the key: $("$kpack" list keyed.exe)"
"$kpack" verify keyed.exe --quiet || fail "verify of a package with a key"
"$kpack" checksig good.exe --key keyed.exe --quiet || fail "checksig with the key of a package"
printf 'x' >> readme.txt
expect_failure "checksig of a changed file" "the signature does not match" "$kpack" checksig readme.txt --key team.pub
expect_failure "checksig without a key in the package" "nor a package that carries one" \
  "$kpack" checksig data.bin --key good.exe
expect_failure "sign with a public key" "is not a PEM private key" "$kpack" sign data.bin --key team.pub
sed 's/^public_key = team.pub$/public_key = team.key/' keyed.ini > private.ini
expect_failure "a private key in the manifest" "is a private key" "$kpack" build private.ini -o bad.exe
"$kpack" sign data.bin >/dev/null 2>&1; [ $? -eq 2 ] || fail "sign without --key is a usage error"

# The update offer: written from the package, signed, checked; a refusal is one line and exit 1.
mkdir -p www
printf '[package]\nstub = stub.exe\n[info]\nurl = http://127.0.0.1/app\ninfo_file = App.info\nprogram = App.exe\ntoken = CLI-TOKEN\n[files]\nreadme.txt\n' \
  > update.ini
"$kpack" build update.ini -o www/App_v2.exe --quiet || fail "build of the update package"
printf '[offer]\npackage = www/App_v2.exe\nurl = http://127.0.0.1/app\nversion = 2\nshut_down_method = Using WM_CLOSE\n' > offer.ini
"$kpack" offer offer.ini -o www/App.info --key team.key >offer.out || fail "offer: $(cat offer.out)"
[ "$(grep -c '' offer.out)" -eq 3 ] && grep -q 'App.info.sig$' offer.out && grep -q 'App_v2.exe.sig$' offer.out ||
  fail "offer names the INFO file and the two signatures: $(cat offer.out)"
tr -d '\r' < www/App.info > info.txt
grep -q "^SizeOfUpdateFile=$(stat -c %s www/App_v2.exe)$" info.txt || fail "offer writes the size: $(cat info.txt)"
grep -q "^SHA256OfUpdateFile=$(sha256sum www/App_v2.exe | cut -d' ' -f1)$" info.txt || fail "offer writes the digest"
grep -q "^ProductToken=$("$kpack" token CLI-TOKEN)$" info.txt || fail "offer writes the product token"
printf '[OriginalSetup]\nVersionOriginal=1\n' > v1.original
printf '[OriginalSetup]\nVersionOriginal=2\n' > v2.original
"$kpack" check-offer www/App.info --original v1.original --key team.pub >check.out 2>&1 ||
  fail "check-offer of a good offer: $(cat check.out)"
grep -q '^decision: 6 OK$' check.out && grep -q 'would update$' check.out || fail "check-offer reports: $(cat check.out)"
expect_failure "check-offer for the offered version" "would not update: 3 New version is not higher" \
  "$kpack" check-offer www/App.info --original v2.original --key team.pub --quiet
expect_failure "offer over an existing INFO file" "--keep" "$kpack" offer offer.ini -o www/App.info
expect_failure "offer of the same version again" "is not higher than the version" \
  "$kpack" offer offer.ini -o www/App.info --keep
"$kpack" offer offer.ini -o www/App.info --keep --version 3 --quiet 2>warn.txt || fail "offer of version 3 over version 2"
grep -q 'App.info.sig no longer matches' warn.txt || fail "an unsigned offer names the old signature: $(cat warn.txt)"
expect_failure "check-offer of an INFO file changed after signing" "the INFO file is refused: its signature" \
  "$kpack" check-offer www/App.info --original v1.original --key team.pub --quiet
"$kpack" check-offer www/App.info --original v1.original >/dev/null 2>&1 || fail "an agent without a key takes it"
"$kpack" check-offer www/App.info >/dev/null 2>&1; [ $? -eq 2 ] || fail "check-offer without --original is a usage error"

[ "$failures" -eq 0 ] && echo "kpack cli: all checks passed"
exit "$failures"
