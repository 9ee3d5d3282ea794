#!/bin/sh
# Runs a command on an X server of its own (Xvfb) and ends the server afterwards.
#
# The server chooses a free display itself (-displayfd) and names it only once it takes clients,
# so runs started at the same moment on one machine (another developer's tests, a second CTest)
# never pick the same display number, and the command never starts before its display is up.
# -noreset keeps the server as it is when its last client leaves: a test program that opens and
# closes its window several times never finds the server in the middle of a reset.
#
# Usage: with-xvfb.sh COMMAND [ARGUMENT...]   The command's status; 77 (skipped) without Xvfb.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is missing: skipped"
  exit 77
fi

dir=$(mktemp -d) || exit 1
xpid=
stop_server() {
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    xpid=
  fi
}
trap 'stop_server; rm -rf "$dir"' EXIT
trap 'exit 1' HUP INT TERM

# Starts a server; its display number is in $display once it takes clients. A server that ends
# before naming one (it found its choice taken after all) or names none within a minute on a busy
# machine is tried again.
display=
for try in 1 2 3; do
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xpid=$!
  i=0
  # The number is written with its line end when the server is ready.
  while [ "$(wc -l <"$dir/display")" -lt 1 ]; do
    kill -0 "$xpid" 2>/dev/null || break
    i=$((i + 1))
    [ $i -gt 600 ] && break
    sleep 0.1
  done
  display=$(tr -dc 0-9 <"$dir/display")
  if [ -n "$display" ] && [ "$(wc -l <"$dir/display")" -ge 1 ] && kill -0 "$xpid" 2>/dev/null; then
    break
  fi
  echo "with-xvfb: the X server named no display (try $try):"
  cat "$dir/xvfb.log"
  stop_server
  display=
done
[ -n "$display" ] || { echo "with-xvfb: no X server could be started"; exit 1; }

DISPLAY=":$display" "$@"
status=$?
stop_server
exit $status
