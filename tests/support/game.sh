# Sourced by the build tests: plays a game program under the current X
# display as a user would, through xdotool, and tells how it ended.

# game_start LOG PROGRAM [ARGUMENTS...]: starts it in the background, its
# output in LOG.
game_start() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  game_pid=$!
}

# game_window TITLE SECONDS: waits for the game's window and focuses it;
# prints its id, nothing when it did not come or the game ended first.
game_window() {
  local id="" tenths=$(($2 * 10))
  while [ -z "$id" ] && [ "$tenths" -gt 0 ] && kill -0 "$game_pid" 2>/dev/null; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] || sleep 0.1
    tenths=$((tenths - 1))
  done
  [ -n "$id" ] && xdotool windowfocus --sync "$id" && echo "$id"
}

# game_end SECONDS: waits for the game to end by itself, kills it when it
# does not, and leaves its exit status in game_status.
game_end() {
  local tenths=$(($1 * 10))
  while [ "$tenths" -gt 0 ] && kill -0 "$game_pid" 2>/dev/null; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  game_kill
  game_status=0
  wait "$game_pid" || game_status=$?
}

# game_kill: ends the game, if one was started and still runs.
game_kill() {
  [ -z "${game_pid:-}" ] || kill -9 "$game_pid" 2>/dev/null || true
}
