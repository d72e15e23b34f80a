#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG into packaging/icons/hicolor.
# The PNGs are committed, so building needs no SVG renderer and the window icon
# is plain PNG (no SVG image plugin at run time). Run this after changing the SVG
# and look at the results (rsvg-convert comes from scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons/hicolor"
id=org.velmora.Velmora
for n in 16 32 48 64 128 256; do
  mkdir -p "${n}x${n}/apps"
  rsvg-convert -w "$n" -h "$n" "scalable/apps/$id.svg" -o "${n}x${n}/apps/$id.png"
done
