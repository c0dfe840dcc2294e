#!/usr/bin/env bash
# Regenerates everything in assets/: pictures and sounds are made by the
# make_assets program, the two music loops encoded with Debian's oggenc and lame.
#   tools/make-assets.sh BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
cmake --build "$build" --target make_assets >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make_assets" assets "$work"
oggenc -Q -s 7 -q 2 -o assets/sample3.ogg "$work/sample3.wav"
lame --quiet -b 96 "$work/test_jam.wav" assets/test_jam.mp3
ls -l assets
