#!/usr/bin/env bash
# Builds the packages of the auto-update agent tests once the loopback servers run (their ports
# are part of every package): for each scenario an installed auto-update program and the update
# packages that nginx serves under /au/<scenario>/, all made by kpack from the stub and the demo
# engine. The tests write the INFO files and inform pages themselves.
#   agentpackages.sh SERVER_STATE KPACK STUB_EXE ENGINE_EXE
# Made for each scenario NAME:
#   STATE/agent/NAME.exe          the auto-update program (trace log on), INFO file NAME.info
#   www/au/NAME/NAME_Update.exe   the update: payload Payload.txt ("version 2 of NAME"), the
#                                 engine installs beside the INFO file; its title is "NAME updated"
#   www/au/NAME/NAME_Other.exe    (AuBad) the same package with another product's token
#   www/au/NAME/NAME_Fail.exe     (AuBad) the same package whose engine does not complete (/KeepAtom)
#   STATE/agent/token.txt         the product token as packages store it (for inform pages and
#                                 the ProductToken of signed INFO files)
#   STATE/agent/other_token.txt   another product's token as packages store it
# The scenarios in signed_names carry the product team's key (public_key): their auto-update
# program and update packages, the latter signed beside them (NAME_Update.exe.sig). The tests
# sign INFO files and inform pages themselves, with the keys in SEC1 DER form:
#   STATE/agent/team.der, other.der   the team's key and another key (private, P-256)
set -euo pipefail
state=$(cd "$1" && pwd)
kpack=$2 stub=$3 engine=$4
http=$(sed -n 's/^http=//p' "$state/ports.txt")
https=$(sed -n 's/^https=//p' "$state/ports.txt")
[ -n "$http" ] && [ -n "$https" ] || { echo "agentpackages: the servers are not running" >&2; exit 1; }
work=$state/agent
www=$state/www/au
rm -rf "$work" "$www"
mkdir -p "$work" "$www"
token=KAVRO-AGENT-TEST
"$kpack" token "$token" > "$work/token.txt"
"$kpack" token KAVRO-SOMEONE-ELSE > "$work/other_token.txt"
for key in team other; do
  "$kpack" keygen "$work/$key.key" > "$work/$key.pub" 2>/dev/null
  openssl ec -in "$work/$key.key" -outform DER -out "$work/$key.der" 2>/dev/null
done

# Scenarios whose INFO file comes over HTTPS (the tests trust the servers' CA for them).
https_names=" AuQuit "
names="AuClose AuQuit AuKill AuAsk AuStay AuBad AuManual AuCodes AuSched AuNone AuTest AuInform AuSign AuQuote AuHeld
       AuLeft AuUser AuOffer"
signed_names=" AuSign AuOffer "
# Scenarios whose update packages must fail: another product's token, an engine that does not complete.
failing_names=" AuBad "

key_line() { # name
  if [[ $signed_names == *" $1 "* ]]; then printf 'public_key = %s\n' "$work/team.pub"; fi
}

base_of() { # name
  if [[ $https_names == *" $1 "* ]]; then echo "https://localhost:$https/au/$1"; else echo "http://127.0.0.1:$http/au/$1"; fi
}

info_section() { # name token
  printf '[info]\nurl = %s\ninfo_file = %s.info\nprogram = %s.exe\ntoken = %s\n' "$(base_of "$1")" "$1" "$1" "$2"
}

agent_program() { # name
  { printf '[package]\nstub = %s\nauto_update_program = yes\ntrace_log = yes\n' "$stub"
    key_line "$1"
    info_section "$1" "$token"
    printf '[language English]\ns0 = %s agent\n' "$1"; } > "$work/$1.ini"
  "$kpack" build "$work/$1.ini" -o "$work/$1.exe" --quiet
}

update_package() { # name output token engine-arguments
  printf 'version 2 of %s\r\n' "$1" > "$work/$1.payload"
  { printf '[package]\nstub = %s\ntrace_log = yes\n' "$stub"
    key_line "$1"
    info_section "$1" "$3"
    printf '[engine]\nfile = %s\narguments = %s\n' "$engine" "$4"
    printf '[files]\nPayload.txt = %s\n' "$work/$1.payload"
    printf '[language English]\ns0 = %s updated\n' "$1"; } > "$work/$2.ini"
  "$kpack" build "$work/$2.ini" -o "$www/$1/$2.exe" --quiet
}

for name in $names; do
  mkdir -p "$www/$name"
  agent_program "$name"
  update_package "$name" "${name}_Update" "$token" "/InstallBesideInfoFile"
  if [[ $signed_names == *" $name "* ]]; then
    "$kpack" sign "$www/$name/${name}_Update.exe" --key "$work/team.key" --quiet
  fi
  if [[ $failing_names == *" $name "* ]]; then
    update_package "$name" "${name}_Other" "KAVRO-SOMEONE-ELSE" "/InstallBesideInfoFile"
    update_package "$name" "${name}_Fail" "$token" "/InstallBesideInfoFile /KeepAtom"
  fi
done
echo "agentpackages: built for http $http, https $https"
