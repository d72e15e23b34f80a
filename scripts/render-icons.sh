#!/usr/bin/env bash
# Renders the PNG sizes of the program's pictures from their SVGs:
# - the application icon into packaging/icons/hicolor;
# - the folder tree's pictures (16 px and 32 px for 200% scale, each also in
#   its selected form, drawn by tree/selected.css) and the tool bar's (24 px,
#   48 px) into src/ui/images/png.
# The PNGs are committed, so building needs no SVG renderer and the program
# loads plain PNG (no SVG image plugin at run time). Run this after changing an
# SVG and look at the results (rsvg-convert comes from scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/packaging/icons/hicolor"
id=org.velmora.Velmora
for n in 16 32 48 64 128 256; do
  mkdir -p "${n}x${n}/apps"
  rsvg-convert -w "$n" -h "$n" "scalable/apps/$id.svg" -o "${n}x${n}/apps/$id.png"
done

cd "$root/src/ui/images"
mkdir -p png
for svg in tree/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert -w 16 -h 16 "$svg" -o "png/tree-$name.png"
  rsvg-convert -w 32 -h 32 "$svg" -o "png/tree-$name@2x.png"
  rsvg-convert -s tree/selected.css -w 16 -h 16 "$svg" -o "png/tree-$name-selected.png"
  rsvg-convert -s tree/selected.css -w 32 -h 32 "$svg" -o "png/tree-$name-selected@2x.png"
done
for svg in tool/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert -w 24 -h 24 "$svg" -o "png/tool-$name.png"
  rsvg-convert -w 48 -h 48 "$svg" -o "png/tool-$name@2x.png"
done
