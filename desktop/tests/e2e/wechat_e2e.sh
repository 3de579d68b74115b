#!/usr/bin/env bash
# WeChat sign-in inside the dialog, against the real service in its WeChat stand-in mode:
# the QR page shows in the dialog's embedded web frame (the plugin loaded on first use),
# its form is confirmed there, and the dialog's poll signs the user in.
mireva=${1:?path to mireva}
server=${2:?path to mireva-server}
source "$(dirname "$0")/xsession.sh"
start_session --no-tray

start_service "$server"
# The web engine's sandbox refuses to run as root (the test machines' user); the page's own
# controls join the accessibility tree only when the renderer is asked to serve them.
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=--force-renderer-accessibility
start_mireva "$mireva"

click_on 登录 "push button"
click_on 微信登录 "push button"
# The embedded frame (the web view) carries the frame's name; the browser's stand-in would be a label.
centre_of 微信扫码登录 filler >/dev/null || fail "no QR page in the dialog: $($A11Y tree --pid "$pid" 2>&1 | tail -n 20)"
wait_for 20 grep -q "GET [^ ]*/wechat/dev/qr" "$WORK/server.log" || fail "the frame did not load the page"
echo "ok: the QR page shows in the dialog"

# The stand-in page's button, inside the frame: reached the way a screen reader reaches it and
# pressed with the keyboard (the web engine reports its extents some 30 pixels off, so only
# the page's heading is clicked, to give the frame the keyboard).
click_on "微信登录（开发模式）" heading
$A11Y focus --pid "$pid" --name 确认登录 --role "push button" ||
  fail "no 确认登录 in the page: $($A11Y tree --pid "$pid" 2>&1 | tail -n 12)"
sleep 0.3
xdotool key Return
wait_for 20 test -s "$WORK/data/auth_token" || fail "confirming on the page did not sign in: $(tail -n 5 "$WORK/server.log")"
wait_for 10 shows 个人中心 "push button" || fail "signed in, but the sidebar shows no account"
kill -0 "$pid" || fail "the program ended"
echo "ok: confirmed in the embedded page, signed in"
