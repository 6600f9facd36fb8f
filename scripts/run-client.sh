#!/usr/bin/env bash
# Installs what is missing, builds Pelvane and runs the client.
#
#   bash scripts/run-client.sh            the practice-server stand-in with its
#                                         sample data, and the client against it
#   bash scripts/run-client.sh --server   the client alone, against the server
#                                         its configuration names
#
# The demo keeps everything under build/demo/ (its own working directory, home
# folder and share), so a user's real settings are never touched.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/setup-debian.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELVANE_TESTS=OFF -DPELVANE_BENCH=OFF >/dev/null
ninja -C "$build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi

if [ "${1:-}" = "--server" ]; then
  shift
  exec "$build/bin/pelvane_client" "$@"
fi

demo=$here/build/demo
mkdir -p "$demo/server" "$demo/home" "$demo/xdg"
ready=$(mktemp)
XJVTOOL="$here/$build/bin/Xjvtool" sh standins/practice-server/run-seeded.sh "$demo/server" 0 0 >"$ready" 2>"$demo/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 1 100); do
  grep -q PRACTICE_SERVER_READY "$ready" && break
  kill -0 $server 2>/dev/null || { cat "$demo/server.log" >&2; exit 1; }
  sleep 0.1
done
port=$(grep -o '"port":[0-9]*' "$ready" | head -1 | cut -d: -f2)
[ -n "$port" ] || { echo "The practice-server stand-in did not start" >&2; cat "$demo/server.log" >&2; exit 1; }
echo "practice-server stand-in on 127.0.0.1:$port (log: $demo/server.log)"

appdir=$demo/xdg/Pelvane/Pelvane
config=$appdir/assets/config.properties
mkdir -p "$(dirname "$config")"
touch "$config"
sed -i '/^server_ip=/d;/^server_port=/d' "$config"
printf 'server_ip=127.0.0.1\nserver_port=%s\n' "$port" >>"$config"

HOME="$demo/home" XDG_DATA_HOME="$demo/xdg" PELVANE_VOLUMES_ROOT="$demo/server" \
  "$build/bin/pelvane_client" "$@"
