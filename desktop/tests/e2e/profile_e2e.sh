#!/usr/bin/env bash
# The profile centre of a new user, against the real service: register through the dialog,
# add tasks, open the profile from the sidebar, read the figures, bind a colleague through the
# collaboration tab with the colleague's code, and open the SMS phone dialog. Controls are
# found by their accessible names. MIREVA_E2E_SHOTS_DIR=DIR keeps pictures of each view in
# both themes.
mireva=${1:?path to mireva}
server=${2:?path to mireva-server}
source "$(dirname "$0")/xsession.sh"
fail() {
  [[ -z "${MIREVA_E2E_SHOTS_DIR:-}" ]] || import -window root "$MIREVA_E2E_SHOTS_DIR/failure.png" 2>/dev/null || true
  echo "FAIL: $*" >&2
  exit 1
}
shot() {
  [[ -n "${MIREVA_E2E_SHOTS_DIR:-}" ]] || return 0
  sleep 1.2 # the charts' entry animation
  import -window "$main" "$MIREVA_E2E_SHOTS_DIR/$1.png"
}
start_session --no-tray

phone=13800002222
colleague=13800003333
password=secret123

start_service "$server"
post() { curl -sf -H 'Content-Type: application/json' ${3:+-H "Authorization: Bearer $3"} -d "$2" "$api$1"; }

# The colleague registers on the service directly and shows a collaboration code.
post /auth/send-code "{\"phone\":\"$colleague\"}" >/dev/null || fail "no code for the colleague"
wait_for 10 last_code "$colleague" || fail "no code in the outbox"
colleague_token=$(post /auth/register "{\"phone\":\"$colleague\",\"password\":\"$password\",\"code\":\"$(last_code "$colleague")\",\"nickname\":\"同事小王\"}" |
  grep -o '"token":"[^"]*"' | cut -d'"' -f4)
[[ -n "$colleague_token" ]] || fail "the colleague could not register"
bind_code=$(post /team/code '{}' "$colleague_token" | grep -o '"bindCode":"[A-Z]*"' | cut -d'"' -f4)
[[ -n "$bind_code" ]] || fail "no collaboration code"

start_mireva "$mireva"

click_on 登录 "push button"
click_on 立即注册 "push button"
type_into 手机号 "$phone"
click_on 获取验证码 "push button"
wait_for 10 last_code "$phone" || fail "no code in the outbox"
type_into 短信验证码 "$(last_code "$phone")"
type_into "设置密码 (不少于6位，含字母和数字)" "$password"
type_into 确认密码 "$password"
click_on 注册新账号 "push button"
wait_for 15 test -s "$WORK/data/auth_token" || fail "registration did not sign in"
wait_for 10 grep -q "GET /api/todos 200" "$WORK/server.log" || fail "no download after signing in"
for task in "Write report" "Call back"; do
  type_into 添加待办 "$task"
  xdotool key Return
done

click_on 个人中心 "push button" # the sidebar's avatar
wait_for 10 shows 个人数据 "push button" || fail "$(printf "%s\n" "the avatar did not open the profile" "$($A11Y tree --pid "$pid" 2>&1)")"
shows "全部待办 6" || fail "$(printf '%s\n' "the figures are not the six tasks" "$($A11Y tree --pid "$pid" 2>&1)")"
shows "修改短信提示手机号" "push button" || fail "no phone button"
echo "ok: the profile shows the figures of the six tasks"
shot home-light

click_on 团队协作 "push button"
shows 刷新协作码 "push button" || fail "no collaboration tab"
type_into 协作者手机号 "$colleague"
type_into 协作码 "$bind_code"
click_on 绑定 "push button"
wait_for 10 shows "绑定成功！" || fail "$(printf '%s\n' "binding failed" "$($A11Y tree --pid "$pid" 2>&1)")"
shows "同事小王，$colleague" || fail "the colleague is not in the list"
echo "ok: bound the colleague through the collaboration tab"
click_on 刷新协作码 "push button"
wait_for 10 grep -q "POST /api/team/code 200" "$WORK/server.log" || fail "no code was asked for"
shot team-light
xdotool key ctrl+d
shot team-dark

click_on 个人数据 "push button"
shot home-dark
click_on 修改短信提示手机号 "push button"
wait_for 10 shows "中间 4 位数字" "text" || fail "the phone dialog did not open"
shot dialog-dark
xdotool key Tab ctrl+d # out of the field first: shortcuts do not act while typing
shot dialog-light
echo "ok: the SMS phone dialog opens on the identity step"
