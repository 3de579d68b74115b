#!/usr/bin/env bash
# The real mireva under Xvfb: the preferences drawer worked by pointer and keys, checked
# through the accessibility tree, the stored preferences and the XDG autostart entry.
mireva=${1:?path to mireva}
source "$(dirname "$0")/xsession.sh"
start_session --no-tray
export XDG_CONFIG_HOME="$WORK/config"
entry="$XDG_CONFIG_HOME/autostart/com.halvane.korvix.desktop"
start_mireva "$mireva"

# The stored preferences, as the program wrote them.
stored() {
  /usr/bin/python3 - "$MIREVA_DATA_DIR/localstorage.sqlite" <<'PY'
import json, sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute("SELECT value FROM kv WHERE key = 'korvix-settings'").fetchone()
print(json.dumps(json.loads(row[0])["state"], sort_keys=True) if row else "{}")
PY
}
stores() { stored | grep -q "$1"; }

wait_for 10 test -f "$entry" || fail "the first start did not register the program to start with the session"
grep -q -- "--minimized" "$entry" || fail "autostart entry without --minimized: $(cat "$entry")"
echo "ok: first start registers autostart"

click_on "设置" "push button"
wait_for 10 shows "每次开机后自动在后台运行" "check box" || fail "no settings drawer: $($A11Y tree --pid "$pid")"
shows "当前版本: v0.1.28" || fail "no version row: $($A11Y tree --pid "$pid")"

click_on "深色" "radio button"
wait_for 10 stores '"theme": "dark"' || fail "theme not stored: $(stored)"
click_on "泡泡音" "radio button"
wait_for 10 stores '"notificationSound": "pop"' || fail "sound not stored: $(stored)"
echo "ok: theme and sound chosen and stored"

click_on "每次开机后自动在后台运行" "check box"
wait_for 10 stores '"autoStart": false' || fail "autostart not stored: $(stored)"
wait_for 10 test ! -f "$entry" || fail "autostart entry still there"
click_on "每次开机后自动在后台运行" "check box"
wait_for 10 test -f "$entry" || fail "autostart entry not written again"
echo "ok: the switch removes and writes the autostart entry"

# No update server listens here: the manual check fails and says so for 3 s.
click_on "检查更新" "push button"
wait_for 10 shows "检查更新失败，请稍后重试" || fail "no outcome of the check: $($A11Y tree --pid "$pid")"
wait_for 10 bash -c "! $A11Y centre --pid $pid --name 检查更新失败，请稍后重试 --timeout 0" ||
  fail "the outcome did not go away"
echo "ok: the manual update check shows its outcome"

# Escape closes the drawer.
xdotool key Escape
wait_for 10 bash -c "! $A11Y centre --pid $pid --name 每次开机后自动在后台运行 --timeout 0" ||
  fail "Escape did not close the drawer"
echo "ok: Escape closes the drawer"
