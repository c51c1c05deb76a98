#!/usr/bin/env bash
# layout_test.sh STAGE APP_ID VERSION: what `cmake --install` put under the prefix. The executable
# in bin/, the program's own libraries only in the private lib/vantrelle/ that the executable
# names, every library resolvable without any environment, and a desktop entry, icons and
# metainfo that the validators accept and that name each other.
set -uo pipefail
stage=$1 id=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for f in bin/vantrelle lib/vantrelle/libApp.so lib/vantrelle/libcore_lib.so lib/vantrelle/libcore_media.so \
         lib/vantrelle/libcore_diagram.so lib/vantrelle/libcore_office.so \
         lib/vantrelle/libvantrelle_highlight.so \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/256x256/apps/$id.png; do
  [ -f "$stage/$f" ] || fail "missing $f"
done
[ -x "$stage/bin/vantrelle" ] || fail "bin/vantrelle is not executable"

# Nothing but the executable in bin/, nothing of ours in a public library folder, no test pieces.
extra_bin=$(find "$stage/bin" -mindepth 1 ! -name vantrelle)
[ -z "$extra_bin" ] || fail "unexpected in bin/: $extra_bin"
public_lib=$(find "$stage/lib" -mindepth 1 -maxdepth 1 ! -name vantrelle)
[ -z "$public_lib" ] || fail "outside the private folder: $public_lib"
strays=$(find "$stage" \( -name '*test*' -o -name '*devstack*' -o -path '*/fake/*' \) -print)
[ -z "$strays" ] || fail "test pieces installed: $strays"

runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p'; }
[ "$(runpath "$stage/bin/vantrelle")" = '$ORIGIN/../lib/vantrelle' ] ||
  fail "bin/vantrelle RUNPATH is '$(runpath "$stage/bin/vantrelle")'"
ours=$(ls "$stage/lib/vantrelle")
for elf in "$stage/bin/vantrelle" "$stage"/lib/vantrelle/*.so; do
  # Each RUNPATH entry is relative to the file or a system library folder, never the build tree.
  IFS=: read -ra entries <<<"$(runpath "$elf")"
  for e in "${entries[@]}"; do
    [[ -z "$e" || "$e" == '$ORIGIN'* || "$e" == /usr/lib/* || "$e" == /lib/* ]] ||
      fail "$(basename "$elf") RUNPATH names $e"
  done
  # Resolved with an empty environment: nothing may come from the build tree or be missing.
  resolved=$(env -i /usr/bin/ldd "$elf" 2>&1)
  if grep -q 'not found' <<<"$resolved"; then fail "$(basename "$elf"): $(grep 'not found' <<<"$resolved" | tr -s ' \t' ' ')"; fi
  for lib in $ours; do
    where=$(awk -v l="$lib" '$1 == l {print $3}' <<<"$resolved")
    [ -z "$where" ] || [ "$(readlink -f "$where")" = "$(readlink -f "$stage/lib/vantrelle/$lib")" ] ||
      fail "$(basename "$elf") loads $lib from $where"
  done
done

desktop=$stage/share/applications/$id.desktop
metainfo=$stage/share/metainfo/$id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec | awk '{print $1}')" = vantrelle ] || fail "Exec is '$(key Exec)', not the installed executable"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not launch $id.desktop"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
file -b "$stage/share/icons/hicolor/256x256/apps/$id.png" | grep -q 'PNG image data, 256 x 256' ||
  fail "256 px icon: $(file -b "$stage/share/icons/hicolor/256x256/apps/$id.png")"

echo "install layout: $failures failed"
[ "$failures" -eq 0 ]
