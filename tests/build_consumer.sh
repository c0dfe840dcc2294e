#!/usr/bin/env bash
# A game of one's own: builds tests/consumer, which adds vorn with
# add_subdirectory and links it, as on a machine without the test packages,
# and plays it: holding the right arrow moves its square, Escape ends it with
# status 0.
#   tests/build_consumer.sh   (from the vorn folder, with an X display)
set -eu
source=$PWD
. tests/support/game.sh
work=$(mktemp -d /tmp/vorn-consumer.XXXXXX)
trap 'game_kill; rm -rf "$work"' EXIT
# No sound card is needed: OpenAL Soft plays into its null backend.
export ALSOFT_DRIVERS=null

# The README shows this very game.
awk '/^```cpp$/ { inside = 1; next } /^```$/ { inside = 0 } inside' README.md | diff - tests/consumer/mygame.cpp ||
  { echo "build_consumer: the README's game is not tests/consumer/mygame.cpp" >&2; exit 1; }

export CMAKE_TOOLCHAIN_FILE=$source/tests/support/no-test-packages.cmake
cmake -S tests/consumer -B "$work/build" -DVORN_DIR="$source" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "build_consumer: the game's configure failed" >&2; exit 1; }
cmake --build "$work/build" -j2 >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; echo "build_consumer: the game did not build" >&2; exit 1; }

game_start "$work/game.log" "$work/build/mygame"
id=$(game_window "my game" 60) || true
if [ -z "$id" ]; then
  cat "$work/game.log"
  echo "build_consumer: the game's window did not open" >&2
  exit 1
fi
xdotool keydown Right sleep 1 keyup Right key Escape
game_end 60
cat "$work/game.log"
[ "$game_status" -eq 0 ] || { echo "build_consumer: the game ended with status $game_status" >&2; exit 1; }
# Its quit callback tells how far it got: frames drawn, the square moved.
line=$(grep -E '^[0-9]+ frames played, the square at x [0-9-]+$' "$work/game.log") ||
  { echo "build_consumer: the game's quit line is missing" >&2; exit 1; }
frames=${line%% *}
x=${line##* }
[ "$frames" -gt 0 ] && [ "$x" -gt 300 ] ||
  { echo "build_consumer: $frames frames, square at $x: the game did not play" >&2; exit 1; }
echo "build_consumer: passed"
