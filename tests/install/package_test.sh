#!/usr/bin/env bash
# package_test.sh BUILD_DIR APP_ID VERSION: the Debian package CPack makes of this build. Its control
# fields, its file list (the install layout under /usr and nothing else), and every shared library
# a packaged binary needs either ships in the package or belongs to a package named in Depends.
set -uo pipefail
build=$1 id=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/out/vantrelle_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vantrelle ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends"

# Only the install layout, under /usr.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/files"
for f in /usr/bin/vantrelle /usr/lib/vantrelle/libApp.so /usr/lib/vantrelle/libcore_lib.so \
         /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/256x256/apps/$id.png; do
  grep -qxF "$f" "$work/files" || fail "not packaged: $f"
done
others=$(grep -vE '^(/usr/bin/vantrelle|/usr/lib/vantrelle/[^/]+\.so|/usr/share/(applications|metainfo|icons/hicolor)/.*)$' "$work/files")
[ -z "$others" ] || fail "packaged outside the layout: $others"

# Package names in Depends, without versions, alternatives taken alike.
dep_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/:.*//; s/ //g' | sort -u)
dpkg-deb -x "$deb" "$work/root"
shipped=$(ls "$work/root/usr/lib/vantrelle")
owner_of() {  # the installed package holding a library file, tried under each merged-/usr name
  local p real
  real=$(readlink -f "$1")
  for p in "$1" "$real" "${real#/usr}" "/usr${real}"; do
    dpkg -S "$p" 2>/dev/null | head -n1 | sed 's/:.*//; s/, .*//' && return
  done
}
# Where the loader finds a library outside the package: the system folders the file's RUNPATH
# names, then the loader's cache.
system_path() {
  local dir
  for dir in $(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' | tr ':' '\n' | grep '^/'); do
    [ -e "$dir/$2" ] && { echo "$dir/$2"; return; }
  done
  ldconfig -p | awk -v l="$2" '$1 == l {print $NF; exit}'
}
declare -A checked
while IFS= read -r elf; do
  file -b "$elf" | grep -q '^ELF' || continue
  for need in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    grep -qxF "$need" <<<"$shipped" && continue
    [ -n "${checked[$need]:-}" ] && continue
    checked[$need]=1
    path=$(system_path "$elf" "$need")
    [ -n "$path" ] || { fail "$(basename "$elf") needs $need, found nowhere"; continue; }
    pkg=$(owner_of "$path")
    [ -n "$pkg" ] || { fail "$need ($path) belongs to no package"; continue; }
    grep -qxF "$pkg" <<<"$dep_names" || fail "$(basename "$elf") needs $need from $pkg, which Depends does not name"
  done
done < <(find "$work/root" -type f)
[ ${#checked[@]} -gt 0 ] || fail "no outside library was looked at"

echo "package: $(basename "$deb"), $(wc -l <"$work/files") files, ${#checked[@]} outside libraries, $failures failed"
[ "$failures" -eq 0 ]
