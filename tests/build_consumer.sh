#!/usr/bin/env bash
# Games of one's own: builds tests/consumer, which adds vorn with
# add_subdirectory and links it, as the README's build line builds a game, on
# a machine without the test packages, and plays its two games. In the native one, holding the right arrow moves
# its square; the script one, started in a folder of its own, runs its
# script's init at start-up and rebuilds and restarts the script when it is
# saved. Escape ends each with status 0. The library's own headers stay out
# of a game's reach.
#   tests/build_consumer.sh   (from the vorn folder, with an X display)
set -eu
source=$PWD
. tests/support/game.sh
work=$(mktemp -d /tmp/vorn-consumer.XXXXXX)
trap 'game_kill; rm -rf "$work"' EXIT
# No sound card is needed: OpenAL Soft plays into its null backend.
export ALSOFT_DRIVERS=null

# readme_game NAME: the README's cpp block whose first line is "// NAME: ...".
readme_game() {
  awk -v head="// $1:" '
    /^```cpp$/ { inside = 1; first = 1; next }
    /^```$/ { inside = 0; shown = 0 }
    inside && first { first = 0; shown = index($0, head) == 1 }
    inside && shown' README.md
}

# The README shows these very games.
for game in mygame myscriptgame; do
  readme_game $game | diff - tests/consumer/$game.cpp ||
    { echo "build_consumer: the README's $game is not tests/consumer/$game.cpp" >&2; exit 1; }
done
# And the CMake lines it shows for each are lines of tests/consumer's.
for game in mygame myscriptgame; do
  lines=$(sed -n "s/^    \(\(add_executable\|target_link_libraries\)($game .*\)$/\1/p" README.md)
  [ "$(echo "$lines" | wc -l)" -eq 2 ] && ! echo "$lines" | grep -vxF -f tests/consumer/CMakeLists.txt ||
    { echo "build_consumer: the README's CMake lines for $game are not in tests/consumer" >&2; exit 1; }
done

# The games are configured with the options of the README's build line, and
# those make an optimised build.
line=$(grep -x '    cmake -S [.] -B build.* && cmake --build build' README.md) ||
  { echo "build_consumer: the README's build line is missing" >&2; exit 1; }
options=${line#    cmake -S . -B build}
options=${options% && cmake --build build}

export CMAKE_TOOLCHAIN_FILE=$source/tests/support/no-test-packages.cmake
cmake -S tests/consumer -B "$work/build" $options -DVORN_DIR="$source" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "build_consumer: the game's configure failed" >&2; exit 1; }
grep -Eqx 'CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo)' "$work/build/CMakeCache.txt" ||
  { echo "build_consumer: the README's build line builds vorn unoptimised:$line" >&2; exit 1; }
cmake --build "$work/build" -j2 >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; echo "build_consumer: the games did not build" >&2; exit 1; }
# A header of the library's own, under its source/, is out of a game's reach.
if cmake --build "$work/build" --target internalheader >"$work/internal.log" 2>&1 ||
  ! grep -q 'pc/pc-joystick[.]h: No such file or directory' "$work/internal.log"; then
  tail -n 20 "$work/internal.log"
  echo "build_consumer: a game's #include \"pc/pc-joystick.h\" did not fail for want of the header" >&2
  exit 1
fi

# play TITLE: waits for the game's window; ends the test when it does not come.
play() {
  id=$(game_window "$1" 60) || true
  if [ -z "$id" ]; then
    cat "$log"
    echo "build_consumer: the window of \"$1\" did not open" >&2
    exit 1
  fi
}

# end: sends Escape and checks that the game ended with status 0.
end() {
  xdotool key Escape
  game_end 60
  cat "$log"
  [ "$game_status" -eq 0 ] || { echo "build_consumer: the game ended with status $game_status" >&2; exit 1; }
}

log=$work/game.log
game_start "$log" "$work/build/mygame"
play "my game"
xdotool keydown Right sleep 1 keyup Right
end
# Its quit callback tells how far it got: frames drawn, the square moved.
line=$(grep -E '^[0-9]+ frames played, the square at x [0-9-]+$' "$log") ||
  { echo "build_consumer: the game's quit line is missing" >&2; exit 1; }
frames=${line%% *}
x=${line##* }
[ "$frames" -gt 0 ] && [ "$x" -gt 300 ] ||
  { echo "build_consumer: $frames frames, square at $x: the game did not play" >&2; exit 1; }

# The script game watches scripts/ under the folder it runs in, and its
# script's init and its saved version each load a picture of their own: the
# asset manager's line for each tells when that init ran.
log=$work/script.log
folder=$work/scriptgame
mkdir -p "$folder/assets"
cp -R tests/consumer/scripts "$folder/"
cp assets/brok.png assets/fruits.png "$folder/assets/"
cd "$folder"
game_start "$log" "$work/build/myscriptgame"
cd "$source"
play "my script game"

# line_of FROM PATTERN: the number of the first log line after line FROM that
# matches PATTERN; empty when none does.
line_of() {
  awk -v from="$1" -v pattern="$2" 'NR > from && $0 ~ pattern { print NR; exit }' "$log"
}

# await_line PATTERN: waits for a log line matching PATTERN, for as long as
# the game runs (30 s at most).
await_line() {
  local tenths=300
  while [ "$tenths" -gt 0 ] && [ -z "$(line_of 0 "$1")" ] && kill -0 "$game_pid" 2>/dev/null; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
}

# The window can show before init has run; the host watches the folder
# before it runs init, so the init's own line says the watch is there.
await_line '^Texture assets/brok[.]png got handle'
# An editor's save: the new text is written aside and renamed onto the script.
sed 's|assets/brok[.]png|assets/fruits.png|' "$folder/scripts/game.cpp" >"$folder/scripts/game.cpp.new"
mv "$folder/scripts/game.cpp.new" "$folder/scripts/game.cpp"
await_line '^Texture assets/fruits[.]png got handle'
end

saved=$(line_of 0 '^Dmon callback on .*scripts/game[.]cpp$')
[ -n "$saved" ] || { echo "build_consumer: the saved script was not noticed" >&2; exit 1; }
started=$(line_of 0 '^Texture assets/brok[.]png got handle')
[ -n "$started" ] && [ "$started" -lt "$saved" ] ||
  { echo "build_consumer: the script's init did not run at start-up" >&2; exit 1; }
rebuilt=$(line_of "$saved" '^Loaded AngelScipt file scripts/game[.]cpp$')
[ -n "$rebuilt" ] || { echo "build_consumer: the saved script was not rebuilt" >&2; exit 1; }
changed=$(line_of "$rebuilt" '^Texture assets/fruits[.]png got handle')
[ -n "$changed" ] || { echo "build_consumer: the saved script's init did not run" >&2; exit 1; }
# The joystick scan ends at the first device it cannot open, with an error
# line, on every start; any other error is the script's or the host's.
if grep -F '[Error]' "$log" | grep -vq 'Could not open js[0-9]*$'; then
  echo "build_consumer: the script game logged an error" >&2
  exit 1
fi
echo "build_consumer: passed"
