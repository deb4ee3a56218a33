#!/usr/bin/env bash
# Renders the tab bar icons (Resources/IconSources/*.svg, drawn in COLOR) into Resources/ as PNG at
# 1x, 2x and 3x: "<name>.png" in the unselected grey, "<name>Selected.png" in the application's tint.
# A developer's tool (needs rsvg-convert, Debian's librsvg2-bin); the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")/../Resources"
grey='#8e8e93'
tint='#e3bd69'  # the application's tint: RGB 0.89, 0.74, 0.41
for source in IconSources/*.svg; do
  name=$(basename "$source" .svg)
  for variant in "$name:$grey" "${name}Selected:$tint"; do
    file=${variant%%:*}
    colour=${variant#*:}
    for scale in 1 2 3; do
      suffix=$([ "$scale" = 1 ] && echo "" || echo "@${scale}x")
      sed "s/COLOR/$colour/g" "$source" | rsvg-convert -z "$scale" -o "$file$suffix.png"
    done
  done
done
# Single-colour glyphs (IconSources/Glyphs/*.svg), drawn white: the screens recolour them at run time.
for source in IconSources/Glyphs/*.svg; do
  name=$(basename "$source" .svg)
  for scale in 1 2 3; do
    suffix=$([ "$scale" = 1 ] && echo "" || echo "@${scale}x")
    sed "s/COLOR/#ffffff/g" "$source" | rsvg-convert -z "$scale" -o "$name$suffix.png"
  done
done
