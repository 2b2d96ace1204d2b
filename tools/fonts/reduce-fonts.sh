#!/usr/bin/env bash
# Rebuilds ui/fonts/: the two OFL families from the npm registry's Google-fonts
# packages, cut down to the characters the page shows so the embedded page stays small.
# Needs npm and pyftsubset (Debian package fonttools). Run from anywhere; the
# result is committed, so a build never needs the network.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../ui/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rounded_pkg="@expo-google-fonts/m-plus-rounded-1c@0.4.4"
gothic_pkg="@expo-google-fonts/zen-kaku-gothic-new@0.4.1"

fetch() { # package -> folder holding its files
    local dir="$work/$2"
    mkdir -p "$dir"
    (cd "$work" && npm pack --silent "$1" >"$2.name")
    tar xzf "$work/$(cat "$work/$2.name")" -C "$dir"
    echo "$dir/package"
}

unicodes="$(grep -v '^#' "$here/characters.txt" | tr -s ' \n' ',' | sed 's/^,//; s/,$//')"

reduce() { # source.ttf target-name
    pyftsubset "$1" --unicodes="$unicodes" --layout-features='kern,liga,calt,locl' \
        --name-IDs='*' --name-legacy --no-hinting --desubroutinize \
        --output-file="$out/$2"
}

rounded="$(fetch "$rounded_pkg" rounded)"
gothic="$(fetch "$gothic_pkg" gothic)"

reduce "$rounded/500Medium/MPLUSRounded1c_500Medium.ttf" MPLUSRounded1c-Medium.ttf
reduce "$rounded/700Bold/MPLUSRounded1c_700Bold.ttf" MPLUSRounded1c-Bold.ttf
reduce "$rounded/800ExtraBold/MPLUSRounded1c_800ExtraBold.ttf" MPLUSRounded1c-ExtraBold.ttf
reduce "$gothic/400Regular/ZenKakuGothicNew_400Regular.ttf" ZenKakuGothicNew-Regular.ttf
reduce "$gothic/500Medium/ZenKakuGothicNew_500Medium.ttf" ZenKakuGothicNew-Medium.ttf
reduce "$gothic/700Bold/ZenKakuGothicNew_700Bold.ttf" ZenKakuGothicNew-Bold.ttf

cp "$rounded/LICENSE_FONT" "$out/OFL-MPLUSRounded1c.txt"
cp "$gothic/LICENSE_FONT" "$out/OFL-ZenKakuGothicNew.txt"
ls -l "$out"
