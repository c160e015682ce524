#!/usr/bin/env bash
# Signed files for the tests of the stub's signature check: two keys made by kpack, packages that
# carry them, a file signed by kpack and by the other key, a text signed by the openssl command
# line (the standard form).
#   signatures.sh STATE_FOLDER KPACK
set -euo pipefail
state=$1 kpack=$2
rm -rf "$state"
mkdir -p "$state"
cd "$state"
"$kpack" keygen team.key > team.pub 2>/dev/null
"$kpack" keygen other.key > other.pub 2>/dev/null
python3 - <<'PY'
import random
stub = bytearray(2048); stub[0:2] = b"MZ"; stub[256:258] = b"PE"
open("stub.exe", "wb").write(stub)
open("Update.exe", "wb").write(random.Random(16).randbytes(300000))
PY
printf '[AutoUpdate]\r\nVersionNew=2.0.0.1\r\n' > App.info
for key in team other; do
  printf '[package]\nstub = stub.exe\npublic_key = %s.pub\n' "$key" > "$key.ini"
  "$kpack" build "$key.ini" -o "$key-package.exe" --quiet
done
"$kpack" sign Update.exe --key other.key --quiet
mv Update.exe.sig Update.exe.other-sig
"$kpack" sign Update.exe --key team.key --quiet
openssl dgst -sha256 -sign team.key -out App.info.sig App.info
echo "signatures: made in $state"
