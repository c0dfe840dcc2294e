#!/usr/bin/env bash
# The README's first command on a new machine: ./run.sh from a copy of the
# tree with no build folder, as on a machine without the test packages
# (GoogleTest and Google Benchmark not found), must build and start the
# example, which Escape then ends with status 0.
#   tests/build_run.sh   (from the vorn folder, with an X display)
set -eu
. tests/support/game.sh
work=$(mktemp -d /tmp/vorn-run.XXXXXX)
trap 'game_kill; rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null
export CMAKE_TOOLCHAIN_FILE=$PWD/tests/support/no-test-packages.cmake

tar --exclude=./build --exclude=./.git -cf - . | tar -C "$work" -xf -
game_start "$work/run.log" "$work/run.sh"
# The first start builds the library and the example before the window opens.
id=$(game_window "vorn example project" 600) || true
if [ -z "$id" ]; then
  game_end 1
  tail -n 60 "$work/run.log"
  echo "build_run: ./run.sh ended with status $game_status before the example's window opened" >&2
  exit 1
fi
sleep 1
xdotool key Escape
game_end 60
grep -v '^\[' "$work/run.log" | tail -n 20
[ "$game_status" -eq 0 ] || { echo "build_run: the example ended with status $game_status" >&2; exit 1; }
grep -q "^Loaded AngelScipt file scripts/angel.cpp$" "$work/run.log" ||
  { echo "build_run: the example did not load its script" >&2; exit 1; }
echo "build_run: passed"
