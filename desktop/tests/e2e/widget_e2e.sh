#!/usr/bin/env bash
# The real mireva's desktop widget under Xvfb with openbox and a tray, against the real
# service: Alt+W signed out brings the sign-in card, signing in turns it into the card,
# Alt+W and the tray's entry hide and show it, the collapse control folds it into the icon,
# a drag of the icon settles at the nearer side edge, a click opens the card inside the
# screen, and the widget stays through "show desktop" and on every workspace.
# MIREVA_E2E_SHOTS=DIR keeps a screenshot of each state there; MIREVA_E2E_THEME=dark runs
# in the dark theme.
mireva=${1:?path to mireva}
server=${2:?path to mireva-server}
source "$(dirname "$0")/xsession.sh"
shots=${MIREVA_E2E_SHOTS:-}
shot() { [[ -z "$shots" ]] || import -window root "$shots/${MIREVA_E2E_THEME:-light}-$1.png" 2>/dev/null || true; }
fail() {
  shot failure
  echo "FAIL: $*" >&2
  [[ -z "${log:-}" ]] || tail -n 30 "$log" >&2
  exit 1
}
start_session

phone=13800003333
password=secret123
start_service "$server"
register_account "$phone" "$password"

start_mireva "$mireva"

# The widget's native window: Qt makes a new one when the on-top level changes, so it is
# looked up each time; an old one may linger unmapped for a moment, so the mapped one wins.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
widget_windows() { xdotool search --all --pid "$pid" --name '^任务挂件' 2>/dev/null; }
widget_window() {
  local w
  for w in $(widget_windows); do viewable "$w" && { echo "$w"; return; }; done
  widget_windows | tail -n 1
}
[[ -n "$(widget_window)" ]] || fail "no widget window"
widget_shows() { local w; for w in $(widget_windows); do viewable "$w" && return 0; done; return 1; }
widget_hidden() { ! widget_shows; }
# geometry_is "X,Y WxH": the widget's place and size on screen.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$(widget_window)")"
  echo "$X,$Y ${WIDTH}x$HEIGHT"
}
geometry_is() { [[ "$(geometry)" == "$1" ]]; }
expect_geometry() { wait_for 10 geometry_is "$1" || fail "${2}: the widget is at $(geometry), expected $1"; }

if [[ "${MIREVA_E2E_THEME:-light}" == dark ]]; then
  click_on "设置" "push button"
  click_on "深色" "radio button"
  click_on "设置" "push button"
fi

# Signed out: Alt+W brings the main window with the reason and the widget with its card.
xdotool key alt+w
wait_for 10 widget_shows || fail "Alt+W did not show the widget"
wait_for 10 shows "请先登录后再使用桌面挂件" || fail "the main window gives no reason"
wait_for 10 shows "登录以使用挂件" || fail "the widget shows no sign-in card"
shows "立即登录" "push button" || fail "no 立即登录 button"
# Placed by its page at start: 320 wide, three quarters high, 24 from the right, 30 from the top.
expect_geometry "1576,30 320x810" "at start"
shot signed-out
echo "ok: signed out, Alt+W shows the sign-in reason and the widget's sign-in card"

# 立即登录 sends the user to the main window's dialog and hides the widget.
click_on "立即登录" "push button"
wait_for 10 widget_hidden || fail "立即登录 left the widget shown"
wait_for 10 shows "请先登录后再使用桌面挂件" || fail "the main window's dialog gives no reason"
echo "ok: 立即登录 opens the sign-in dialog in the main window and hides the widget"

type_into "手机号" "$phone"
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key Return
wait_for 15 test -s "$WORK/data/auth_token" || fail "signing in failed: $(tail -n 5 "$WORK/server.log")"
# The token is written before the window takes the sign-in in: an Alt+W in between would
# still find the user signed out and open the dialog again.
dialog_closed() { ! shows "请先登录后再使用桌面挂件"; }
wait_for 10 dialog_closed || fail "the sign-in dialog stayed open after signing in"
xdotool key alt+w # signed in, hidden: docked at the right edge and shown
wait_for 10 widget_shows || fail "Alt+W did not show the widget after signing in"
wait_for 10 shows "悬浮图标模式" "push button" || fail "$(printf '%s\n' "the widget shows no card after signing in" "$($A11Y tree --pid "$pid" 2>&1)")"
for tab in 待办 便签 专注; do shows "$tab" "page tab" || fail "no tab $tab"; done
shows "取消置顶" || fail "no pin control"
# The widget takes the keyboard when clicked, as its fields need.
click_on "便签" "page tab"
widget_active() { local a; a=$(xdotool getactivewindow) && widget_windows | grep -qx "$a"; }
wait_for 10 widget_active || fail "a click does not make the widget the active window (active: $(xdotool getactivewindow 2>&1), widget: $(widget_windows | tr "\n" " "))"
click_on "待办" "page tab"
shot card
echo "ok: signing in in the main window turns the widget into the card with its tabs"

# Alt+W hides the shown card; again, it docks at the right edge and shows.
expect_geometry "1564,18 344x810" "after Alt+W"
xdotool key alt+w
wait_for 10 widget_hidden || fail "Alt+W did not hide the widget"
xdotool key alt+w
wait_for 10 widget_shows || fail "Alt+W did not show the widget again"
expect_geometry "1564,18 344x810" "after Alt+W again"
echo "ok: Alt+W hides and docks the widget"

# The tray's entry does the same.
icon=""
for w in $(xdotool search --all --pid "$pid" --class com.halvane.korvix); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  if ((WIDTH <= 64 && HEIGHT <= 64)) && viewable "$w"; then icon=$w; fi
done
[[ -n "$icon" ]] || fail "no tray icon"
tray_toggle() {
  xdotool mousemove --window "$icon" 5 5 click 3
  sleep 0.5
  xdotool key Down Down Return # 开关桌面挂件, the second entry
}
tray_toggle
wait_for 10 widget_hidden || fail "the tray entry did not hide the widget"
tray_toggle
wait_for 10 widget_shows || fail "the tray entry did not show the widget"
echo "ok: the tray entry hides and shows the widget"

click_on "悬浮图标模式" "push button"
expect_geometry "1870,18 50x50" "folded"
shows "展开挂件" "push button" || fail "the icon has no name"
shot icon
echo "ok: the collapse control folds the widget into the icon at the right edge"

# Drag the icon to the left half and let go: it settles at the left edge at that height.
xdotool mousemove 1895 43 mousedown 1
xdotool mousemove 1890 45 # beyond 3 pixels: the window follows the pointer from here
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((1890 - step * 100)) $((45 + step * 40))
  sleep 0.05
done
xdotool mouseup 1
# Dropped near 865,413 (the pointer held it 25 pixels in): left half, so the left edge.
settled_left() { [[ "$(geometry)" =~ ^0,(4[0-2][0-9])\ 50x50$ ]]; }
wait_for 10 settled_left || fail "after the drag the icon is at $(geometry), expected 0,400..429 50x50"
dropped_y=${BASH_REMATCH[1]}
sleep 1
[[ "$(geometry)" == "0,$dropped_y 50x50" ]] || fail "the settled icon moved on to $(geometry)"
shot icon-snapped
echo "ok: a dropped icon settles at the nearer side edge"

# Hidden while folded, it comes back as the icon.
xdotool key alt+w # folded, the toggle expands
expect_geometry "24,206 320x810" "expanded by Alt+W from 0,$dropped_y"
click_on "悬浮图标模式" "push button"
expect_geometry "0,206 50x50" "folded again"
tray_toggle # shown: the tray relays the toggle, which expands
expect_geometry "24,206 320x810" "expanded by the tray"
echo "ok: Alt+W and the tray open the icon, inside the screen"

click_on "悬浮图标模式" "push button"
expect_geometry "0,206 50x50" "folded before the click"
click_on "展开挂件" "push button"
expect_geometry "24,206 320x810" "expanded by a click"
echo "ok: a click on the icon opens the card 24 from the left edge, 64 above the bottom"

# "Show desktop" keeps the widget; so does another workspace.
wmctrl -k on
sleep 1 # the window manager's answer to show desktop comes in its own time
wait_for 5 widget_shows || fail "show desktop hid the widget"
shot show-desktop
wmctrl -k off
wmctrl -s 1
sleep 1
wait_for 5 widget_shows || fail "the widget is not on the second workspace"
wmctrl -s 0
echo "ok: the widget stays through show desktop and on every workspace"
