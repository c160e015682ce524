#!/usr/bin/env bash
# The offers of the AuOffer scenario, written by the host kpack (kpack offer --key, the team's
# key) once agentpackages.sh has built the scenario's packages. The test serves them itself.
#   agentoffers.sh SERVER_STATE KPACK
# Made:
#   STATE/agent/offer/AuOffer.info (+ .sig)       the offer of AuOffer_Update.exe as version 2
#   STATE/agent/offer-next/AuOffer.info (+ .sig)  the offer of AuOffer_Next.exe as version 2;
#       www/au/AuOffer/AuOffer_Next.exe was rebuilt after the offer was written (another payload,
#       signed again by the team): the offer's SHA-256 no longer names the served package
set -euo pipefail
state=$(cd "$1" && pwd)
kpack=$2
name=AuOffer
http=$(sed -n 's/^http=//p' "$state/ports.txt")
work=$state/agent
www=$state/www/au/$name
[ -f "$work/$name.exe" ] && [ -f "$work/${name}_Update.ini" ] || { echo "agentoffers: run agentpackages.sh first" >&2; exit 1; }
rm -rf "$work/offer" "$work/offer-next"
mkdir -p "$work/offer" "$work/offer-next"

offer_manifest() { # package
  printf '[offer]\npackage = %s\nurl = http://127.0.0.1:%s/au/%s\nversion = 2\nprogram_name = %s Suite\n' \
    "$1" "$http" "$name" "$name"
  printf 'running_process = <Application Folder>%sApp.exe\nshut_down_method = Using WM_CLOSE\n' "$name"
  printf 'restart_process = yes\nremove_startup_shortcut = yes\nremove_check_shortcut = yes\nvalid_versions = 1\n'
}

offer_manifest "$www/${name}_Update.exe" > "$work/offer/offer.ini"
"$kpack" offer "$work/offer/offer.ini" -o "$work/offer/$name.info" --key "$work/team.key" --quiet

cp "$www/${name}_Update.exe" "$www/${name}_Next.exe"
offer_manifest "$www/${name}_Next.exe" > "$work/offer-next/offer.ini"
"$kpack" offer "$work/offer-next/offer.ini" -o "$work/offer-next/$name.info" --key "$work/team.key" --quiet
printf 'version 3 of %s\r\n' "$name" > "$work/$name.payload3"
sed "s|^Payload.txt = .*$|Payload.txt = $work/$name.payload3|" "$work/${name}_Update.ini" > "$work/${name}_Next.ini"
"$kpack" build "$work/${name}_Next.ini" -o "$www/${name}_Next.exe" --quiet
"$kpack" sign "$www/${name}_Next.exe" --key "$work/team.key" --quiet
echo "agentoffers: written for http $http"
