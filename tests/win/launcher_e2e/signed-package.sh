#!/usr/bin/env bash
# A really signed Setup.exe: the demo package signed with an Authenticode signature by
# osslsigncode, under a code-signing certificate of a test CA made here with openssl. The
# signature appends a certificate table behind the package; the package end stored in bytes
# 248..255 still leads the stub to its package, and the signature stays intact after the run.
#   signed-package.sh WINE_RUN SETUP_EXE WORK_FOLDER
set -euo pipefail
wine_run=$1 setup=$2 work=$3
fail() { echo "signed-package: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The test CA and a code-signing certificate it issues.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Kavro Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Kavro Test Signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
  -extfile signer.ext 2>/dev/null

# The signing step of the README, after "kpack build".
osslsigncode sign -certs signer.pem -key signer.key -n "Kavro Demo Setup" -h sha256 -in "$setup" \
  -out Setup.exe >sign.log 2>&1 || { cat sign.log >&2; fail "osslsigncode sign failed"; }
osslsigncode verify -CAfile ca.pem -in Setup.exe >verify.log 2>&1 \
  || { cat verify.log >&2; fail "the fresh signature does not verify"; }

# The package end in 248..255 (high half first) is the unsigned file's length; the signed file
# is longer.
unsigned_size=$(stat -c %s "$setup")
signed_size=$(stat -c %s Setup.exe)
package_end=$(python3 -c "
import struct, sys
data = open('Setup.exe', 'rb').read(256)
high, low = struct.unpack('<II', data[248:256])
print(high << 32 | low)")
[ "$package_end" -eq "$unsigned_size" ] || fail "package end $package_end, unsigned size $unsigned_size"
[ "$signed_size" -gt "$unsigned_size" ] || fail "the signature added nothing ($signed_size bytes)"
cp Setup.exe signed-before-run.exe

# Run it under Wine: the engine must run from the package and report.
windows_work="Z:$(pwd | tr '/' '\\')"
status=0
"$wine_run" Setup.exe /hide "/EngineReport=$windows_work\\report.txt" "/Target=$windows_work\\installed" \
  >run.log 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat run.log >&2; fail "the signed Setup.exe exited with $status"; }
[ -f report.txt ] || fail "the engine did not run (no report)"
grep -q '^ExitCode=0' report.txt || fail "the engine's report is incomplete"
[ -f installed/readme.txt ] || fail "the payload was not installed"

cmp -s Setup.exe signed-before-run.exe || fail "the run changed the signed file"
osslsigncode verify -CAfile ca.pem -in Setup.exe >verify-after.log 2>&1 \
  || { cat verify-after.log >&2; fail "the signature does not verify after the run"; }
echo "signed-package: signed ($unsigned_size -> $signed_size bytes), ran, signature intact"
