#!/usr/bin/env bash
# The real mireva on a 1366 x 768 screen with a 40-pixel panel, worked by the keyboard only
# against the real service, and checked as a screen reader sees it (the accessibility
# tree): the window fits the room the panel leaves, the focus starts in the task entry,
# Enter on a new task opens the sign-in dialog, Escape closes it and gives the focus back,
# signing in by keys, adding tasks, moving through the list, completing one with Space,
# opening the completed group with Enter and deleting one with Delete twice.
mireva=${1:?path to mireva}
server=${2:?path to mireva-server}
export MIREVA_E2E_SCREEN=1366x768 MIREVA_E2E_PANEL=40 MIREVA_E2E_MAIN_SIZE="1100 x 728"
source "$(dirname "$0")/xsession.sh"
fail() {
  [[ -z "${MIREVA_E2E_SHOTS:-}" ]] || import -window root "$MIREVA_E2E_SHOTS" 2>/dev/null || true
  echo "FAIL: $*" >&2
  exit 1
}
start_session --no-tray

phone=13800002222
password=secret123
# ASCII: xdotool drops the first character it has to map to a spare key code now and then.
first="Water plants $$"
second="Call home $$"

start_service "$server"
# The account exists before the program starts: registered on the service directly.
register_account "$phone" "$password"

start_mireva "$mireva"
((Y >= 0 && Y + HEIGHT <= 728 && X >= 0 && X + WIDTH <= 1366)) \
  || fail "main at $X,$Y ${WIDTH}x$HEIGHT does not fit 1366x728"
echo "ok: on 1366x768 with a panel the window starts at ${WIDTH}x$HEIGHT inside the free area"

name=$($A11Y app-name --pid "$pid")
[[ "$name" == Mireva ]] || fail "the application reads as \"$name\""

# focused_is PATTERN: the focused node ("role|name|states") matches, within 10 s.
focused_is() {
  local deadline=$((SECONDS + 10)) now=""
  while ((SECONDS < deadline)); do
    now=$($A11Y focused --pid "$pid" --timeout 1 2>/dev/null || true)
    [[ "$now" =~ $1 ]] && return 0
    sleep 0.2
  done
  fail "$(printf '%s\n' "focus is on \"$now\", expected $1" "$($A11Y tree --pid "$pid" 2>&1)")"
}
xdotool windowfocus --sync "$main"
focused_is '^text\|添加待办\|'
echo "ok: the focus starts in the task entry"

xdotool type --delay 20 "$first"
xdotool key Return
focused_is '^text\|手机号\|'
shows "请先登录后再使用此功能" || fail "the sign-in dialog shows no reason"
xdotool key Escape
wait_for 10 bash -c "! $A11Y centre --pid $pid --name 手机号 --timeout 0" || fail "Escape left the dialog open"
focused_is '^text\|添加待办\|'
echo "ok: Enter asks to sign in, Escape closes the dialog and gives the entry back"

xdotool key Return
focused_is '^text\|手机号\|'
xdotool type --delay 20 "$phone"
xdotool key Tab
focused_is '^password text\|请输入密码\||^text\|请输入密码\|'
xdotool type --delay 20 "$password"
xdotool key Return
wait_for 15 test -s "$WORK/data/auth_token" || fail "signing in by keys failed: $(tail -n 5 "$WORK/server.log")"
focused_is '^text\|添加待办\|'
echo "ok: signed in by keys; the focus is back in the entry with the task kept"

xdotool key Return
wait_for 10 shows "$first" "list item" || fail "the first task is not in the list"
xdotool type --delay 20 "$second"
xdotool key Return
wait_for 10 shows "$second" "list item" || fail "the second task is not in the list"
xdotool key Tab Tab # the run-of-days button, then the list's first row
focused_is '^list item\|'
# step_to KEY NAME: presses KEY until the row of that name has the focus (at most 10 times).
step_to() {
  local i
  for i in $(seq 10); do
    [[ "$($A11Y focused --pid "$pid" --timeout 1 2>/dev/null)" == "list item|$2|"* ]] && return 0
    xdotool key "$1"
    sleep 0.2
  done
  fail "$1 never reached \"$2\""
}
step_to Down "$second" # the newer of the two comes first
xdotool key Down
focused_is "^list item\\|$first\\|"
echo "ok: Tab reaches the list, the arrows move through it"

xdotool key space
wait_for 10 shows "已完成任务 (1)" "list item" || fail "Space did not complete the task"
shows "$first" "list item" && fail "the completed task still shows among the open ones"
focused_is "^list item\\|$second\\|" # the row above the one that left
xdotool key End
focused_is '^list item\|已完成任务 \(1\)\|'
xdotool key Return Down
focused_is "^list item\\|$first\\|.*checked"
echo "ok: Space completes; Enter opens the completed group, where the task reads as checked"

step_to Up "$second"
xdotool key Delete
shows "$second" "list item" || fail "one Delete deleted without asking"
xdotool key Delete
wait_for 10 bash -c "! $A11Y centre --pid $pid --name '$second' --role 'list item' --timeout 0" \
  || fail "Delete twice did not delete"
token=$(cat "$WORK/data/auth_token")
on_service() {
  local all
  all=$(curl -sf -H "Authorization: Bearer $token" "$api/todos") || return 1
  grep -qF "\"text\":\"$first\"" <<<"$all" && ! grep -qF "\"text\":\"$second\"" <<<"$all"
}
wait_for 20 on_service || fail "the service has not the list the keys made: $(curl -s -H "Authorization: Bearer $token" "$api/todos")"
echo "ok: Delete asks, a second Delete deletes; the service has what the keys did"
