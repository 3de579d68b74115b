#!/usr/bin/env bash
# The real mireva under Xvfb with openbox and a tray, driven as a user would:
# windows at start, Alt+F and Alt+W reaching both windows, close hides, a second launch
# brings main back, and the tray's quit ends the program with code 0.
mireva=${1:?path to mireva}
source "$(dirname "$0")/xsession.sh"
start_session

start_mireva "$mireva"
# hidden WINDOW: the window is not mapped (closed to the tray).
hidden() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# The program's mapped windows with their titles, for failure messages.
shown_windows() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$pid" --name '' 2>/dev/null); do
    printf '%s "%s" ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)"
  done
}
[[ "$X,$Y" == "410,165" ]] || fail "main not centred: at $X,$Y"
[[ -z "$(visible_windows "$pid" '任务挂件')" ]] || fail "widget visible at start"
xdotool search --all --pid "$pid" --name '任务挂件' >/dev/null || fail "widget window missing"
echo "ok: main shown and centred, widget hidden"

# A global shortcut's event reaches the pages of both windows.
expect_delivery() {
  local event=$1
  wait_for 10 grep -q "window \"main\" received \"$event\"" "$log" || fail "$event did not reach main"
  wait_for 10 grep -q "window \"widget\" received \"$event\"" "$log" || fail "$event did not reach widget"
}
xdotool key alt+f
expect_delivery tray-start-focus
xdotool key alt+w
expect_delivery tray-toggle-widget
echo "ok: Alt+F and Alt+W reach both windows"

wmctrl -i -c "$main"
wait_for 20 hidden "$main" || fail "main still shown after a close request: $(shown_windows) (main $main); $(tail -n 20 "$log")"
kill -0 "$pid" || fail "the process ended on a close request"
echo "ok: close request hides main, process alive"

"$mireva" --minimized || fail "second launch exited with $?"
wait_for 10 visible_windows "$pid" '^Mireva$' || fail "second launch did not bring main back"
echo "ok: second launch exits 0 and shows main"

# The tray icon: the small window of ours that the tray embeds.
icon=""
for w in $(xdotool search --all --pid "$pid" --class com.halvane.korvix); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  if ((WIDTH <= 64 && HEIGHT <= 64)) && xwininfo -id "$w" | grep -q IsViewable; then icon=$w; fi
done
[[ -n "$icon" ]] || fail "no tray icon"
# A left click on the icon brings a hidden main window back, and opens the menu too.
main=$(visible_windows "$pid" '^Mireva$' | head -n 1)
wmctrl -i -c "$main"
wait_for 20 hidden "$main" || fail "main still shown after the second close request: $(shown_windows) (main $main)"
# Qt leaves pop-up menus out of the accessibility tree: the menu is the one more window of
# ours that shows, and its entries are reached with the keys.
count_shown() { xdotool search --all --onlyvisible --pid "$pid" --class com.halvane.korvix | wc -l; }
with_main=$(($(count_shown) + 1))
before_click=$(shown_windows)
menu_shown() { (($(count_shown) > with_main)); }
menu_gone() { (($(count_shown) == with_main)); }
xdotool mousemove --window "$icon" 5 5 click 1
wait_for 10 visible_windows "$pid" '^Mireva$' || fail "left click on the tray icon did not show main"
wait_for 10 menu_shown || fail "left click on the tray icon did not open the menu: $(count_shown) windows shown, expected more than $with_main: $(shown_windows); before the click: $before_click"
echo "ok: left click on the tray icon shows main and opens the menu"
xdotool key Escape
wait_for 10 menu_gone || fail "the tray menu did not close"

xdotool mousemove --window "$icon" 5 5 click 3
wait_for 10 menu_shown || fail "right click on the tray icon did not open the menu"
xdotool key Up Return # the last entry: 退出应用
wait_for 10 bash -c "! kill -0 $pid" || fail "quit did not end the program"
code=0
wait "$pid" || code=$?
[[ $code -eq 0 ]] || fail "quit ended with code $code"
echo "ok: tray quit exits 0"
