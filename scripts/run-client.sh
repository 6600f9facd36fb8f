#!/usr/bin/env bash
# Installs what is missing, builds Pelvane and runs the client.
#
#   bash scripts/run-client.sh            the practice-server stand-in with its
#                                         sample data, and the client against it
#   bash scripts/run-client.sh --no-server
#                                         the same demo, but the configured server
#                                         does not answer: the client shows its
#                                         no-server screen, and its button finds
#                                         the stand-in, which answers discovery
#                                         on 127.0.0.1 only
#   bash scripts/run-client.sh --server   the client alone, against the server
#                                         its configuration names
#   bash scripts/run-client.sh --gdt-request [FOLDER]
#                                         drops a GDT request for the sample
#                                         patient 1007 (Lukas Fuchs) into the
#                                         demo's exchange folder (build/demo/home/GDT)
#                                         or FOLDER; the running client opens it
#                                         when its window is activated
#
#   bash scripts/run-client.sh --test-camera [other switches]
#                                         the client sees the test camera's two
#                                         live devices (GStreamer plug-in of
#                                         standins/test-camera; PELVANE_TEST_CAMERAS
#                                         sets 0, 1 or 2)
#
# The demo keeps everything under build/demo/ (its own working directory, home
# folder and share), so a user's real settings are never touched.
#
# PELVANE_DEMO_DIR moves the demo folder; PELVANE_BUILD_DIR names a finished
# build to run instead of installing and building (the whole-program tests).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

testcamera=false
args=()
for a in "$@"; do
  if [ "$a" = "--test-camera" ]; then testcamera=true; else args+=("$a"); fi
done
set -- ${args[@]+"${args[@]}"}
demo=${PELVANE_DEMO_DIR:-$here/build/demo}

# One GDT line: three digits of length, the field id, the content, CR LF.
gdt_line() { printf '%03d%s%s\r\n' $((${#2} + 9)) "$1" "$2"; }

if [ "${1:-}" = "--gdt-request" ]; then
  folder=${2:-$demo/home/GDT}
  mkdir -p "$folder"
  # Written under another name first, so the client never reads half a file.
  { gdt_line 8000 6301; gdt_line 8100 00000; gdt_line 9206 3; gdt_line 3000 1007
    gdt_line 3101 Fuchs; gdt_line 3102 Lukas; gdt_line 3103 05062011; gdt_line 3110 1; } >"$folder/.PVT2MD.gdt.part"
  mv "$folder/.PVT2MD.gdt.part" "$folder/PVT2MD.gdt"
  echo "GDT request for patient 1007 in $folder/PVT2MD.gdt"
  exit 0
fi

if [ -n "${PELVANE_BUILD_DIR:-}" ]; then
  build=$(cd "$PELVANE_BUILD_DIR" && pwd)
else
  bash scripts/setup-debian.sh
  build=$here/build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELVANE_TESTS=OFF -DPELVANE_BENCH=OFF >/dev/null
  ninja -C "$build"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi

if $testcamera; then
  export GST_PLUGIN_PATH="$build/bin/gst-plugins${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
  export PELVANE_TEST_CAMERAS=${PELVANE_TEST_CAMERAS:-2}
  export QT_MEDIA_BACKEND=gstreamer
fi

if [ "${1:-}" = "--server" ]; then
  shift
  exec "$build/bin/pelvane_client" "$@"
fi

noserver=false
if [ "${1:-}" = "--no-server" ]; then
  noserver=true
  shift
fi

# The GDT exchange folder of the demo (the client reads requests from it and
# writes its results there), as a practice has it.
mkdir -p "$demo/server" "$demo/home/GDT" "$demo/xdg"

# A sample folder for the import page in the demo's home folder ("Ordner" or
# "Datei" there): pictures, a DICOM file made by img2dcm in a sub-folder (for
# "Vernetzte Suche") and a file that is no picture. Made once.
samples=$demo/home/Beispielbilder
if [ ! -d "$samples" ]; then
  mkdir -p "$samples/Unterordner"
  # Uncompressed 24-bit BMP pictures with a colour gradient each.
  python3 - "$samples" <<'PY'
import struct, sys
def bmp(path, w, h, rgb):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h):
        line = bytearray()
        for x in range(w):
            f = 0.55 + 0.45 * (x + y) / (w + h)
            line += bytes((int(rgb[2] * f), int(rgb[1] * f), int(rgb[0] * f)))
        data += line + b"\0" * (row - len(line))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open(path, "wb").write(head + info + data)
d = sys.argv[1]
bmp(d + "/Seitenansicht.bmp", 480, 320, (70, 130, 180))
bmp(d + "/Unterordner/.roentgen.bmp", 640, 480, (200, 200, 200))
bmp(d + "/Unterordner/.panorama.bmp", 960, 480, (210, 170, 90))
PY
  printf 'Befund vom Vortag: keine Auffälligkeiten.\n' >"$samples/Befund.txt"
  if command -v img2dcm >/dev/null && command -v dcmj2pnm >/dev/null; then
    img2dcm -i BMP "$samples/Unterordner/.roentgen.bmp" "$samples/Unterordner/Roentgen.dcm" >/dev/null 2>&1 || true
    img2dcm -i BMP "$samples/Unterordner/.panorama.bmp" "$samples/.panorama.dcm" >/dev/null 2>&1 &&
      dcmj2pnm +oj "$samples/.panorama.dcm" "$samples/Panorama Aufnahme.jpg" >/dev/null 2>&1 || true
    rm -f "$samples/.panorama.dcm"
  fi
  rm -f "$samples/Unterordner/.roentgen.bmp" "$samples/Unterordner/.panorama.bmp"
fi
ready=$(mktemp)
XJVTOOL="$build/bin/Xjvtool" sh standins/practice-server/run-seeded.sh "$demo/server" 0 0 0 >"$ready" 2>"$demo/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 1 100); do
  grep -q PRACTICE_SERVER_READY "$ready" && break
  kill -0 $server 2>/dev/null || { cat "$demo/server.log" >&2; exit 1; }
  sleep 0.1
done
port=$(grep -o '"port":[0-9]*' "$ready" | head -1 | cut -d: -f2)
[ -n "$port" ] || { echo "The practice-server stand-in did not start" >&2; cat "$demo/server.log" >&2; exit 1; }
discovery=$(grep -o '"discoveryPort":[0-9]*' "$ready" | head -1 | cut -d: -f2)
echo "practice-server stand-in on 127.0.0.1:$port, discovery on udp 127.0.0.1:$discovery (log: $demo/server.log)"

target=$port
if $noserver; then
  # A loopback port nothing listens on: the server check finds no server.
  target=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();})')
  echo "configured server 127.0.0.1:$target does not answer"
fi

appdir=$demo/xdg/Pelvane/Pelvane
config=$appdir/assets/config.properties
mkdir -p "$(dirname "$config")"
touch "$config"
sed -i '/^server_ip=/d;/^server_port=/d' "$config"
printf 'server_ip=127.0.0.1\nserver_port=%s\n' "$target" >>"$config"

# Discovery goes to the stand-in on loopback, never to the local network. The
# `mount` stand-in comes first on PATH: it lists the stand-in's share folders
# as mounted and never mounts anything.
PATH="$here/standins/mount:$PATH" HOME="$demo/home" XDG_DATA_HOME="$demo/xdg" PELVANE_VOLUMES_ROOT="$demo/server" \
  PELVANE_DISCOVERY_TARGET="127.0.0.1:$discovery" "$build/bin/pelvane_client" "$@"
