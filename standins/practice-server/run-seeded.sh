#!/bin/sh
# Starts the practice-server stand-in with its sample data.
#   run-seeded.sh DATA_DIR [PORT [ADMIN_PORT [DISCOVERY_PORT]]]
# DATA_DIR is seeded on first start; DATA_DIR/Pelvane3 is the share folder
# (point PELVANE_VOLUMES_ROOT at DATA_DIR). Ports default to 33010 and 33011;
# 0 picks free ports. Discovery on 127.0.0.1 is answered when DISCOVERY_PORT is
# given. The chosen ports are printed on the line "PRACTICE_SERVER_READY {...}".
# PRACTICE_SERVER_ARGS adds switches of server.js (whole-program tests).
# XJVTOOL may name the container tool; otherwise the tool is looked up in
# BUILD_DIR/bin (default: the build folders of the checkout).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 DATA_DIR [PORT [ADMIN_PORT [DISCOVERY_PORT]]]" >&2
  exit 2
fi
data=$1
port=${2:-33010}
admin=${3:-33011}
if [ ! -d "$here/node_modules/graphql-http" ]; then
  (cd "$here" && npm ci --no-audit --no-fund >&2)
fi
tool=${XJVTOOL:-}
if [ -z "$tool" ]; then
  for dir in ${BUILD_DIR:-} "$here/../../build"/*; do
    if [ -n "$dir" ] && [ -x "$dir/bin/Xjvtool" ]; then tool="$dir/bin/Xjvtool"; break; fi
  done
fi
# Device indexes as the store lists its folders (as the client counts them),
# and sample worklists for the DICOM screen.
set -- --data "$data" --port "$port" --admin-port "$admin" ${4:+--discovery-port "$4"} \
  --dicom-device-order listing --seed-worklists
if [ -n "$tool" ]; then set -- "$@" --xjvtool "$tool"; fi
# shellcheck disable=SC2086
set -- "$@" ${PRACTICE_SERVER_ARGS:-}
exec node "$here/server.js" "$@"
