#!/usr/bin/env bash
# A new user's first minutes, against the real service: open the sign-in dialog from the
# sidebar, switch to registration, ask for a code, type the code from the dev SMS outbox and
# a password, register, add a task, and find that task on the service.
# Controls are found by their accessible names (a11y.py), as a screen reader finds them.
mireva=${1:?path to mireva}
server=${2:?path to mireva-server}
source "$(dirname "$0")/xsession.sh"
# MIREVA_E2E_SHOTS=FILE.png keeps a picture of the screen at a failure.
fail() {
  [[ -z "${MIREVA_E2E_SHOTS:-}" ]] || import -window root "$MIREVA_E2E_SHOTS" 2>/dev/null || true
  echo "FAIL: $*" >&2
  exit 1
}
start_session --no-tray

phone=13800001111
password=secret123
# ASCII: xdotool drops the first character it has to map to a spare key code now and then.
task="Buy milk e2e $$"

start_service "$server"
start_mireva "$mireva"

click_on 登录 "push button" # the sidebar's
click_on 立即注册 "push button"
type_into 手机号 "$phone"
click_on 获取验证码 "push button"
wait_for 10 last_code "$phone" || fail "no code in the outbox: $(tail -n 5 "$WORK/server.log")"
grep -q "POST /api/auth/send-code 200" "$WORK/server.log" || fail "the code was not asked for registration"
type_into 短信验证码 "$(last_code "$phone")"
type_into "设置密码 (不少于6位，含字母和数字)" "$password"
type_into 确认密码 "$password"
click_on 注册新账号 "push button"
wait_for 15 test -s "$WORK/data/auth_token" || fail "registration did not sign in: $(tail -n 5 "$WORK/server.log")"
wait_for 10 grep -q "GET /api/todos 200" "$WORK/server.log" || fail "no download after signing in"
echo "ok: registered through the dialog with the code from the outbox"

type_into 添加待办 "$task"
xdotool key Return
token=$(cat "$WORK/data/auth_token")
on_service() { curl -sf -H "Authorization: Bearer $token" "$api/todos" | grep -qF "\"text\":\"$task\""; }
wait_for 15 on_service || fail "the task did not reach the service: $(curl -s -H "Authorization: Bearer $token" "$api/todos")"
echo "ok: the new task is on the service"
