#!/usr/bin/env bash
# check-stub-resources.sh WINDRES STUB
# The stub carries its icon "MainIcon", a four-part file version and a manifest that asks
# for administrator rights, common controls 6 and declares Windows Vista to 8.1.
set -euo pipefail
windres=$1 stub=$2
resources=$("$windres" -i "$stub" -O rc)
fail() { echo "$stub: $1"; exit 1; }
grep -q '^"MAINICON" 14 ' <<<"$resources" || fail "no icon group named MainIcon"
grep -qE '^ FILEVERSION [0-9]+, [0-9]+, [0-9]+, [0-9]+$' <<<"$resources" || fail "no four-part FILEVERSION"
for needle in 'level="requireAdministrator"' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' \
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}'; do
  grep -aqF "$needle" "$stub" || fail "manifest lacks $needle"
done
echo "$stub: icon, version and manifest present"
