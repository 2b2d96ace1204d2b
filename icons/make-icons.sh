#!/usr/bin/env bash
# Draws the launcher's icons (a gold ring with a dot on deep violet) with
# ImageMagick: 32x32.png, 128x128.png, 128x128@2x.png and icon.ico.
set -euo pipefail
cd "$(dirname "$0")"
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT
/usr/bin/convert -size 1024x1024 xc:none \
  -fill '#2d1e4f' -draw 'roundrectangle 40,40 984,984 210,210' \
  -fill none -stroke '#e4bd55' -strokewidth 120 -draw 'circle 512,512 512,232' \
  -stroke none -fill '#e4bd55' -draw 'circle 512,512 512,437' \
  -stroke '#e4bd55' -strokewidth 120 -draw 'line 655,655 800,800' \
  "$master"
for size in 32 128 256; do
  /usr/bin/convert "$master" -filter Lanczos -resize ${size}x${size} -strip "PNG32:icon-$size.png"
done
mv icon-32.png 32x32.png
mv icon-128.png 128x128.png
mv icon-256.png 128x128@2x.png
/usr/bin/convert "$master" -strip -define icon:auto-resize=256,128,64,48,32,16 icon.ico
