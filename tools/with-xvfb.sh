#!/usr/bin/env bash
# Runs one command against a private Xvfb server. The server picks its own
# display number (-displayfd), so several of these can run side by side.
# -noreset: by default the server resets when its last client leaves, and a
# test that connects during that reset finds no display.
set -u
fifo=$(mktemp -u /tmp/vorn-xvfb.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
server=$!
read -r display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
