#!/usr/bin/env bash
# Multi-volume packages of the demo files for the volume tests, made by kpack:
#   make-volumes.sh KPACK STUB DEMO_MANIFEST OUT_DIR
# OUT_DIR/three: three volumes; OUT_DIR/ten: ten or more; OUT_DIR/plain: two or three volumes
# whose disk prompt ("s8") names no disk number. The volume size is found from the size of the
# demo package, so the counts hold for any build of the demo files.
set -euo pipefail
kpack=$1 stub=$2 manifest=$3 out=$4
mkdir -p "$out"
whole=$out/whole.exe
"$kpack" build "$manifest" -o "$whole" --stub "$stub" --quiet
payload=$(( $(stat -c %s "$whole") - $(stat -c %s "$stub") ))
rm -f "$whole"

# A manifest whose English disk prompt has no <DISK_NUM>.
plain_manifest=$out/plain.manifest
sed 's/^\[language English\]$/[language English]\ns8 = Insert the next disc of the Kavro demo, then press OK./' \
  "$manifest" >"$plain_manifest"
grep -q '^s8 = ' "$plain_manifest" || { echo "make-volumes: no [language English] in $manifest" >&2; exit 1; }

# NAME MANIFEST LOW HIGH: the smallest volume size tried first, larger ones until the count fits.
build() {
  local name=$1 source=$2 low=$3 high=$4 dir=$out/$1 percent size count
  for percent in 100 104 108 112 116 120 130 140 150 165 180 200; do
    rm -rf "$dir"
    mkdir -p "$dir"
    size=$(( payload * percent / 100 / low + 4096 ))
    "$kpack" build "$source" -o "$dir/Setup.exe" --stub "$stub" --volume-size "$size" --quiet
    count=$(find "$dir" -maxdepth 1 -name 'Setup.exe.[0-9][0-9][0-9]' | wc -l)
    if [ "$count" -ge "$low" ] && [ "$count" -le "$high" ]; then
      "$kpack" verify "$dir/Setup.exe" --quiet
      echo "make-volumes: $name: $count volumes of at most $size bytes"
      return
    fi
  done
  echo "make-volumes: no volume size gives $name $low to $high volumes" >&2
  exit 1
}
build three "$manifest" 3 3
build ten "$manifest" 10 12
build plain "$plain_manifest" 2 3
touch "$out/made"
