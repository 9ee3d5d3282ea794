#!/bin/sh
# The game played in its window under a virtual X display, as a person would with the mouse and
# the keyboard (xdotool): a landscape window shows the whole upright screen and a click on the
# first start's button starts the run; the arrow keys swipe; Escape pauses (the pause page comes)
# and resumes (the HUD comes back); the pause page's button leads to the main menu, whose PLAY
# leads through the map into a run; the window destroyed from outside ends the game as a close
# does: status 0, the summary line, the profile saved.
# The game runs on a fixed frame time and every step of the play waits for what the game shows
# (a screen pictured, game time gone by in its periodic pictures), never for a span of wall time:
# on a loaded machine, where a frame may take half a second, a swipe is as fast in the game as on
# an idle one, and each key reaches the game in a frame of its own after the last one took effect.
# Arguments: the program, the content folder. Status 77 (skipped) without xdotool or a display.
set -u
program=$1
content=$2
if ! command -v xdotool >/dev/null 2>&1 || [ -z "${DISPLAY:-}" ]; then
  echo "xdotool or a display is missing: window play skipped"
  exit 77
fi

dir=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  echo "--- pictures:"; ls "$dir/shots" 2>/dev/null
  echo "--- the program's last lines:"; tail -n 30 "$dir/out.txt"
  exit 1
}

# A 480x270 window: the 270x480 screen scaled by 0.5625 (152x270) with bars of 164 pixels beside.
# A picture every tenth of a second of game time tells the script how far the game has played.
"$program" --size 480x270 --seed 111 --fixed-dt --screenshots "$dir/shots" --screenshot-every 0.1 \
  --content "$content" --documents "$dir/documents" >"$dir/out.txt" 2>&1 &
pid=$!

shots() {
  ls "$dir/shots" 2>/dev/null | grep -c -- "-$1\.png$"
}

# Waits until the game has pictured the screen (its page came in) at least n times.
await() {
  name=$1
  n=${2:-1}
  i=0
  while [ "$(shots "$name")" -lt "$n" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for \"$name\""
    i=$((i + 1))
    [ $i -gt 1200 ] && fail "no \"$name\" screen ($n) within two minutes"
    sleep 0.1
  done
}

# Waits until the game has played on for n tenths of a second of its own time.
play_on() {
  await every $(($(shots every) + $1))
}

# A click at a point of the 540x960 screen the tour's taps are given on, through the window's
# placement of the screen.
tap() {
  x=$((164 + $1 * 152 / 540))
  y=$(($2 * 270 / 960))
  xdotool mousemove --window "$window" "$x" "$y" mousedown 1
  play_on 1
  xdotool mouseup 1
}

key() {
  xdotool key "$1"
}

# Each arrow once the game has seen the one before and the train has had time to change rails.
arrows() {
  for k in "$@"; do
    key "$k"
    play_on 5
  done
}

await tutorial
window=$(xdotool search --sync --name '^Zelvan$' | head -n 1)
[ -n "$window" ] || fail "no window named Zelvan"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
set -- $(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
[ "${1:-0}" = 480 ] && [ "${2:-0}" = 270 ] || fail "the window is ${1:-?}x${2:-?}, not 480x270"

tap 270 600
await hud
play_on 5
arrows Left Right Right
key Escape
await pause
key Escape
await hud 2
key Escape
await pause 2
tap 270 600
await main
tap 270 360
await map
tap 270 774
await hud 3
arrows Left Up

xdotool windowclose "$window"
i=0
while kill -0 "$pid" 2>/dev/null; do
  i=$((i + 1))
  [ $i -gt 300 ] && fail "the program goes on after its window was destroyed"
  sleep 0.1
done
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "status $status after the window was destroyed"
grep -q "^summary: .*screens loading,tutorial,hud,pause,main,map" "$dir/out.txt" || fail "no summary of the play"
ls "$dir/documents" | grep -q . || fail "nothing saved in the documents folder"
# The run's own account of the arrow keys: the train changed rails to the left, then to the right.
grep -q "^summary: .*events region meadow; swerve left; swerve right" "$dir/out.txt" || fail "the arrow keys changed no rail"
grep -q "BadWindow" "$dir/out.txt" && fail "an X error was reported"
echo "played in a window: $(grep '^summary: ' "$dir/out.txt")"
exit 0
