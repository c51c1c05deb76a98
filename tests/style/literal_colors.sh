#!/usr/bin/env bash
# Refuses literal colours in the program's sources: a colour is named once, in the theme (by palette
# role) or in a style file (theme.h/.cpp, *_style.h/.cpp), and read from there everywhere else.
# Usage: literal_colors.sh <folder>   Prints each offending line; exits 1 when there is one.
set -euo pipefail
root=${1:?usage: literal_colors.sh <folder>}

# A QColor (or QColor::from...) built from numbers, a string or a named colour; a 0xRRGGBB or
# 0xAARRGGBB number; a "#rgb", "#rrggbb" or "#aarrggbb" colour in a string; a named Qt colour.
# Qt::transparent (no colour at all) is allowed.
literal='QColor([[:space:]]+[A-Za-z_][A-Za-z0-9_]*)?[[:space:]]*[({][[:space:]]*(0x|[0-9.]|"|Qt::[a-z])'
literal+='|QColor::from[A-Za-z0-9]*[[:space:]]*\([[:space:]]*(0x|[0-9.]|")'
literal+='|\b0x[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?\b'
literal+='|#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?\b|#[0-9A-Fa-f]{3}\b'
literal+='|Qt::(white|black|red|green|blue|cyan|magenta|yellow|gray|darkGray|lightGray|color0|color1)\b'
literal+='|Qt::dark(Red|Green|Blue|Cyan|Magenta|Yellow)\b'
allowed='QColor([[:space:]]+[A-Za-z_][A-Za-z0-9_]*)?[[:space:]]*[({][[:space:]]*Qt::transparent[[:space:]]*[)}]'

status=0
while IFS= read -r hit; do
  code=${hit#*:*:}
  # Comments may name colours; the code may use Qt::transparent.
  code=$(sed -E -e 's#(^|[[:space:]])//.*$##' -e "s/$allowed//g" <<<"$code")
  if grep -qE "$literal" <<<"$code"; then
    echo "$hit"
    status=1
  fi
done < <(grep -rnHE --include='*.cpp' --include='*.h' --exclude='theme.h' --exclude='theme.cpp' \
           --exclude='*_style.h' --exclude='*_style.cpp' "$literal" "$root" | sort -t: -k1,1 -k2,2n || true)

if ((status)); then
  echo "literal colours outside the theme and style files: read them by palette role or from a *_style.h" >&2
fi
exit $status
