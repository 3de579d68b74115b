# Sourced by end-to-end tests: a private X server with a window manager and a tray, on a
# private session bus that serves the accessibility tree (AT-SPI), so that tests find what
# is on screen by its accessible name. Sets DISPLAY and WORK; everything started here is
# stopped on exit.
set -euo pipefail

# The test runs again inside a session bus of its own (never the user's).
if [[ -z "${MIREVA_E2E_BUS:-}" ]]; then
  export MIREVA_E2E_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi

WORK=$(mktemp -d /tmp/mireva-e2e.XXXXXX)
A11Y="/usr/bin/python3 $(dirname "${BASH_SOURCE[0]}")/a11y.py"
declare -a SESSION_PIDS=()

stop_session() {
  local pid
  for pid in "${SESSION_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap stop_session EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# start_session [--no-tray]
# MIREVA_E2E_SCREEN (default 1920x1080) sizes the screen; MIREVA_E2E_PANEL=HEIGHT adds a panel
# along the bottom that keeps its room from windows (a taskbar), so the available area is
# smaller than the screen.
start_session() {
  Xvfb -displayfd 3 -screen 0 "${MIREVA_E2E_SCREEN:-1920x1080}x24" -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  SESSION_PIDS+=($!)
  wait_for 30 test -s "$WORK/display" || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$WORK/display")"
  export QT_QPA_PLATFORM=xcb
  export XDG_RUNTIME_DIR="$WORK/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # The accessibility bus, started now so that the program finds it at start; its socket
  # goes into this session's runtime folder.
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >"$WORK/a11y-bus.log" 2>&1 || fail "no accessibility bus: $(cat "$WORK/a11y-bus.log")"
  # Ready once it manages the screen and lists _NET_ACTIVE_WINDOW as supported (xdotool asks
  # for the active window only then). Now and then on a loaded machine it never gets there; a
  # second start does, as with trayer below.
  wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null && xprop -root _NET_SUPPORTED | grep -q _NET_ACTIVE_WINDOW
  }
  local wm_attempt
  for wm_attempt in 1 2 3; do
    openbox >>"$WORK/openbox.log" 2>&1 &
    SESSION_PIDS+=($!)
    wait_for 15 wm_ready && break
    local state=exited
    kill -0 "$!" 2>/dev/null && state="still running"
    echo "openbox attempt $wm_attempt not ready after 15 s ($state)" >>"$WORK/openbox.log"
    kill "$!" 2>/dev/null || true
    wait "$!" 2>/dev/null || true
    ((wm_attempt < 3)) || fail "openbox did not start: $(cat "$WORK/openbox.log")"
  done
  if [[ -n "${MIREVA_E2E_PANEL:-}" ]]; then
    local screen_height=${MIREVA_E2E_SCREEN:-1920x1080}
    screen_height=${screen_height#*x}
    panel_reserved() { xprop -root _NET_WORKAREA | grep -q ", $((screen_height - MIREVA_E2E_PANEL))\$"; }
    # A panel that maps before openbox manages windows keeps no room: wait for the work
    # area, and start the panel again when it did not take its room.
    wait_for 30 xprop -root _NET_WORKAREA || fail "openbox publishes no work area"
    local attempt
    for attempt in 1 2 3; do
      trayer --edge bottom --align left --widthtype percent --width 100 --height "$MIREVA_E2E_PANEL" \
        --SetDockType true --SetPartialStrut true >>"$WORK/panel.log" 2>&1 &
      SESSION_PIDS+=($!)
      wait_for 15 panel_reserved && break
      kill "$!" 2>/dev/null || true
      ((attempt < 3)) || fail "the panel keeps no room: $(xprop -root _NET_WORKAREA) $(cat "$WORK/panel.log")"
    done
  fi
  [[ "${1:-}" != --no-tray ]] || return 0
  # trayer now and then fails to come up on a loaded machine; a second or third start does.
  local attempt
  for attempt in 1 2 3; do
    trayer --edge top --align right --widthtype pixel --width 120 --height 32 >>"$WORK/trayer.log" 2>&1 &
    SESSION_PIDS+=($!)
    wait_for 15 xdotool search --class trayer && return 0
    kill "$!" 2>/dev/null || true
    echo "trayer attempt $attempt did not show a window" >>"$WORK/trayer.log"
  done
  fail "trayer did not start: $(cat "$WORK/trayer.log")"
}

# centre_of NAME [ROLE]: "X Y", the screen centre of what the program ($pid) shows with
# that accessible name (and role, e.g. "push button", "text"); waits up to 10 s.
centre_of() {
  $A11Y centre --pid "$pid" --name "$1" ${2:+--role "$2"} --timeout 10
}
# shows NAME [ROLE]: whether it shows now (no waiting).
shows() {
  $A11Y centre --pid "$pid" --name "$1" ${2:+--role "$2"} --timeout 0 >/dev/null 2>&1
}
# click_on NAME [ROLE]: a left click on it.
click_on() {
  local point
  point=$(centre_of "$@") || fail "$(printf '%s\n' "not found: $*" "$($A11Y tree --pid "$pid" 2>&1)")"
  # shellcheck disable=SC2086 # "X Y"
  xdotool mousemove $point click 1
  sleep 0.3
}
# type_into NAME TEXT: focuses the field of that accessible name and types into it.
type_into() {
  click_on "$1"
  xdotool type --delay 20 "$2"
}

# Mapped windows of a process whose title matches, one id a line.
visible_windows() { xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null; }

# start_service PATH: starts mireva-server on a fresh SQLite file, with the development SMS
# sender (its outbox in $WORK/outbox.jsonl) and WeChat stand-in, and points the program at it
# with the file token store. Sets api.
start_service() {
  "$1" --listen 127.0.0.1:0 --database "sqlite:$WORK/service.sqlite" --sms dev \
    --sms-outbox "$WORK/outbox.jsonl" --wechat dev >"$WORK/server.log" 2>&1 &
  SESSION_PIDS+=($!)
  wait_for 30 grep -q "listening on" "$WORK/server.log" || fail "service did not start: $(cat "$WORK/server.log")"
  local port
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.log" | head -n 1)
  api="http://127.0.0.1:$port/api"
  export MIREVA_SERVICE_URL="$api"
  export MIREVA_TOKEN_STORE=file
}

# last_code PHONE: the last sign-in code the service sent to PHONE (fails while there is none).
last_code() { grep "\"$1\"" "$WORK/outbox.jsonl" | tail -n 1 | grep -o '"params":\["[0-9]\{6\}"' | grep -o '[0-9]\{6\}'; }

# register_account PHONE PASSWORD: registers the account on the service directly.
register_account() {
  curl -sf -H 'Content-Type: application/json' -d "{\"phone\":\"$1\"}" "$api/auth/send-code" >/dev/null \
    || fail "no code sent: $(tail -n 5 "$WORK/server.log")"
  curl -sf -H 'Content-Type: application/json' \
    -d "{\"phone\":\"$1\",\"password\":\"$2\",\"code\":\"$(last_code "$1")\"}" "$api/auth/register" >/dev/null \
    || fail "registration refused: $(tail -n 5 "$WORK/server.log")"
}

# start_mireva PATH: starts the program on a fresh data folder with its log at info level and
# waits for its main window. Sets pid, log and main, and X, Y, WIDTH, HEIGHT of main.
start_mireva() {
  export MIREVA_DATA_DIR="$WORK/data"
  export QT_LOGGING_RULES="mireva.*.info=true"
  log="$WORK/mireva.log"
  "$1" >"$log" 2>&1 &
  pid=$!
  SESSION_PIDS+=("$pid")
  # Windows appear before the tray and the shortcuts exist; "running" follows the setup.
  wait_for 20 grep -q "mireva.host.start: running" "$log" || fail "did not start: $(cat "$log")"
  wait_for 20 visible_windows "$pid" '^Mireva$' || fail "main window not shown"
  main=$(visible_windows "$pid" '^Mireva$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [[ "$WIDTH x $HEIGHT" == "${MIREVA_E2E_MAIN_SIZE:-1100 x 750}" ]] || fail "main is ${WIDTH}x${HEIGHT}"
}
