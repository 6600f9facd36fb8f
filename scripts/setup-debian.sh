#!/usr/bin/env bash
# Installs what building, running and testing Pelvane needs on Debian 12:
# the Debian packages, and the npm packages of the fonts and the practice-server
# stand-in from their committed lockfiles. Safe to run again; it only installs
# what is missing. Run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6svg6
  qt6-image-formats-plugins qt6-qpa-plugins libgl-dev
  zlib1g-dev libssl-dev libzip-dev libgif-dev libpng-dev
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  nodejs npm
  default-jdk-headless libpixelmed-java
  dcmtk libdcmtk-dev
  xvfb xauth openbox wmctrl xdotool x11-apps
  fonts-open-sans
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-tools libgstreamer1.0-dev
  unzip zip p7zip-full openssl python3 hyperfine xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  # nodejs may come from another source that already provides npm.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm folders with a committed lockfile.
for dir in assets/npm standins/practice-server; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    if [ ! -d "$here/$dir/node_modules" ] || [ "$here/$dir/package-lock.json" -nt "$here/$dir/node_modules" ]; then
      (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error)
      touch "$here/$dir/node_modules"
    fi
  fi
done

# Feedback sounds (shutter, video start, DICOM arrival): short tones made
# here with GStreamer, never downloaded.
sound="$here/assets/sound"
mkdir -p "$sound"
tone() { # file, frequency in Hz, length in 10 ms steps
  if [ ! -s "$sound/$1" ]; then
    gst-launch-1.0 -q audiotestsrc wave=sine freq="$2" volume=0.6 num-buffers="$3" samplesperbuffer=441 \
      ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! lamemp3enc target=bitrate bitrate=128 \
      ! filesink location="$sound/$1.part"
    mv "$sound/$1.part" "$sound/$1"
  fi
}
tone imagesound.mp3 1400 12
tone videosound.mp3 880 25
tone dicomsound.mp3 660 30
