#!/usr/bin/env bash
# Soak run of mireva-server: starts the real program on SQLite and on a throw-away PostgreSQL and
# drives each for a while with many connections mixing uploads, reads, toggles, event streams and
# sign-in tries (service_soak_client). Prints per route the requests, errors and latencies, the
# service's resident memory over time and whether the service survived. A figure to read, not a
# test: nothing here passes or fails a build.
#   bench/service/soak.sh [--minutes 10] [--connections 64] [--backend sqlite|postgres|both]
#                         [--build build/dev]
# Needs the targets mireva-server and service_soak_client built in the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."

minutes=10 connections=64 backend=both build=build/dev
while (($# > 0)); do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --backend) backend=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--connections N] [--backend sqlite|postgres|both] [--build DIR]" >&2; exit 2 ;;
  esac
done
server=$build/service/mireva-server
client=$build/bench/service/service_soak_client
for program in "$server" "$client"; do
  [[ -x $program ]] || { echo "soak: $program is missing (cmake --build $build --target mireva-server service_soak_client)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/mireva-soak.XXXXXX)
pgdir=
cleanup() {
  [[ -n $pgdir ]] && scripts/test-postgres stop "$pgdir"
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# soak NAME DATABASE_URL: one run against a fresh service; returns the client's status.
soak() {
  local name=$1 database=$2 port dir status
  dir=$work/$name
  mkdir -p "$dir"
  port=$(free_port)
  echo "== $name: $minutes min, $connections connections, http://127.0.0.1:$port"
  "$server" --listen "127.0.0.1:$port" --database "$database" --sms dev --sms-outbox "$dir/outbox.jsonl" \
    --wechat dev --log-level warn >"$dir/server.log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/healthz" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || { echo "soak: the service did not start:"; cat "$dir/server.log"; return 1; }
    sleep 0.1
  done
  status=0
  "$client" --url "http://127.0.0.1:$port" --outbox "$dir/outbox.jsonl" --pid "$pid" \
    --seconds $((minutes * 60)) --connections "$connections" --report-every $((minutes * 60 / 20 > 5 ? minutes * 60 / 20 : 5)) ||
    status=$?
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait "$pid" && echo "service stopped cleanly" || echo "service stopped with status $?"
  else
    wait "$pid" || true
    echo "service crashed"
    status=1
  fi
  echo "service log: $(grep -c '\[error\]' "$dir/server.log" || true) errors, $(grep -c '\[critical\]' "$dir/server.log" || true) critical"
  grep -m 5 -E '\[(error|critical)\]' "$dir/server.log" || true
  echo
  return $status
}

result=0
if [[ $backend == sqlite || $backend == both ]]; then
  soak sqlite "sqlite:$work/sqlite/service.sqlite" || result=1
fi
if [[ $backend == postgres || $backend == both ]]; then
  pgdir=$(mktemp -d /tmp/mireva-soak-pg.XXXXXX)
  url=$(scripts/test-postgres start "$pgdir")
  soak postgres "$url" || result=1
fi
exit $result
