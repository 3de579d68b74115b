#!/usr/bin/env bash
# Builds the Debian packages of a build folder with cpack, installs them on this machine with
# dpkg, checks their files, starts mireva-server the way its systemd unit does (the unit's user,
# settings file, folder and ExecStart line; systemd itself is not needed) and removes and purges
# both. Needs root: skips (77) without it, and also when either package is already on this
# machine. On every exit, failed or not, what the test added is taken away again.
#   packaging/test-packages.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || skip "installing packages needs root"
for tool in dpkg dpkg-deb cpack setpriv curl python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null || true)
  [[ -n "$status" && "$status" != un* && "$status" != pn* ]]
}
for package in mireva mireva-server; do
  if installed "$package"; then skip "$package is already installed on this machine"; fi
done

# What exists before, so that cleaning up removes only what the test made.
had_user=0
getent passwd mireva-server >/dev/null && had_user=1
had_state=0
[[ -e /var/lib/mireva-server ]] && had_state=1
had_masks=0
[[ -e /var/lib/systemd/deb-systemd-helper-masked ]] && had_masks=1
work=$(mktemp -d /tmp/mireva-packages.XXXXXX)
server_pid=

cleanup() {
  local status=$?
  set +e
  if [[ -n "$server_pid" ]]; then
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  for package in mireva mireva-server; do
    if installed "$package"; then dpkg --purge "$package" >/dev/null 2>&1 || echo "cleanup: purging $package failed" >&2; fi
  done
  if ((!had_user)) && getent passwd mireva-server >/dev/null; then
    userdel mireva-server
    getent group mireva-server >/dev/null && groupdel mireva-server
  fi
  ((had_state)) || rm -rf /var/lib/mireva-server
  # Masking the unit on removal makes deb-systemd-helper's folder; purging empties it again.
  ((had_masks)) || rmdir /var/lib/systemd/deb-systemd-helper-masked 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== cpack"
started=$SECONDS
cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack failed"
}
echo "packages built in $((SECONDS - started)) s"
desktop_deb=$(ls "$work"/mireva_*.deb)
server_deb=$(ls "$work"/mireva-server_*.deb)

echo "== package contents"
dpkg-deb --field "$desktop_deb" Depends | grep -q libqt6widgets6 || fail "mireva does not depend on Qt"
dpkg-deb --field "$server_deb" Depends | grep -q libsqlite3 || fail "mireva-server does not depend on SQLite"
# Autostart is the program's own setting: no autostart entry in the package.
if dpkg-deb --contents "$desktop_deb" | grep -q autostart; then fail "mireva brings an autostart entry"; fi

echo "== dpkg -i"
dpkg -i "$desktop_deb" "$server_deb"

for file in /usr/bin/mireva /usr/bin/mireva-server; do
  [[ -x "$file" ]] || fail "$file is not installed"
  if ldd "$file" | grep -q "not found"; then fail "$file misses libraries: $(ldd "$file" | grep 'not found')"; fi
done
# The plugins the build made are installed where the program looks when none is next to it:
# the library folder beside its bin folder.
plugin_dir=/usr/$(awk -F= '/^CMAKE_INSTALL_LIBDIR:/ { print $2 }' "$build/CMakeCache.txt")/mireva
for plugin in mireva-sound mireva-webframe mireva-charts; do
  [[ -f "$build/desktop/host/$plugin.so" ]] || continue # not part of this build
  [[ -f "$plugin_dir/$plugin.so" ]] || fail "$plugin_dir/$plugin.so is not installed"
  if ldd "$plugin_dir/$plugin.so" | grep -q "not found"; then fail "$plugin misses libraries"; fi
done
for file in /usr/share/applications/com.halvane.korvix.desktop \
  /usr/share/icons/hicolor/scalable/apps/com.halvane.korvix.svg \
  /usr/share/metainfo/com.halvane.korvix.metainfo.xml \
  /lib/systemd/system/mireva-server.service /etc/mireva-server/mireva-server.env \
  /usr/share/doc/mireva-server/deploy.md; do
  [[ -f "$file" ]] || fail "$file is not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/com.halvane.korvix.desktop
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net /usr/share/metainfo/com.halvane.korvix.metainfo.xml
fi
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /lib/systemd/system/mireva-server.service
fi
[[ $(stat -c '%a %U' /etc/mireva-server/mireva-server.env) == "600 root" ]] || fail "the settings file is readable by others"
dpkg-query -W -f='${Conffiles}\n' mireva-server | grep -q /etc/mireva-server/mireva-server.env ||
  fail "the settings file is not a conffile"
user_line=$(getent passwd mireva-server) || fail "no user mireva-server"
uid=$(cut -d: -f3 <<<"$user_line")
((uid < 1000)) || fail "mireva-server is not a system user (uid $uid)"
[[ $(cut -d: -f7 <<<"$user_line") == /usr/sbin/nologin ]] || fail "mireva-server can log in"
[[ $(stat -c '%a %U' /var/lib/mireva-server) == "750 mireva-server" ]] || fail "the state folder is not the service's own"
[[ -L /etc/systemd/system/multi-user.target.wants/mireva-server.service ]] || fail "the unit is not enabled"

echo "== mireva-server from its unit's command line"
unit=/lib/systemd/system/mireva-server.service
setting() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
exec_line=$(setting ExecStart)
user=$(setting User)
settings=$(setting EnvironmentFile)
folder=$(setting WorkingDirectory)
[[ -n "$exec_line" && -n "$user" && -n "$settings" && -n "$folder" ]] || fail "the unit lacks ExecStart, User, EnvironmentFile or WorkingDirectory"
environment=()
while IFS= read -r line; do
  [[ "$line" =~ ^[A-Z_][A-Z0-9_]*= ]] && environment+=("$line")
done <"$settings"
# The settings file's address is the service's usual port; here a free one, as an operator
# overrides any setting through the environment.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
read -r -a command <<<"$exec_line"
(cd "$folder" && exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${environment[@]}" MIREVA_LISTEN="127.0.0.1:$port" \
  setpriv --reuid="$user" --regid="$user" --init-groups --inh-caps=-all --bounding-set=-all --no-new-privs \
  -- "${command[@]}") &
server_pid=$!
for _ in $(seq 1 100); do
  curl -fsS "http://127.0.0.1:$port/healthz" >"$work/health" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || fail "mireva-server ended at start"
  sleep 0.2
done
grep -q '"ok"' "$work/health" || fail "mireva-server did not answer its health check"
[[ $(stat -c %U /var/lib/mireva-server/mireva.sqlite) == mireva-server ]] || fail "the database is not the service's own"
kill -TERM "$server_pid"
wait "$server_pid" || fail "mireva-server did not stop cleanly on SIGTERM"
server_pid=

echo "== dpkg -r, dpkg --purge"
dpkg -r mireva mireva-server
for file in /usr/bin/mireva /usr/bin/mireva-server /lib/systemd/system/mireva-server.service \
  /usr/share/applications/com.halvane.korvix.desktop; do
  [[ ! -e "$file" ]] || fail "$file stays after removal"
done
[[ -f /etc/mireva-server/mireva-server.env ]] || fail "removal (not purge) took the settings"
dpkg --purge mireva mireva-server
[[ ! -e /etc/mireva-server ]] || fail "/etc/mireva-server stays after purge"
for link in /etc/systemd/system/multi-user.target.wants/mireva-server.service \
  /etc/systemd/system/mireva-server.service; do
  [[ ! -e "$link" && ! -L "$link" ]] || fail "$link stays after purge"
done
if installed mireva || installed mireva-server; then fail "a package is still known to dpkg"; fi
echo "packages installed, started and removed in $((SECONDS - started)) s"
