#!/bin/sh
# Makes the client's short feedback tones under assets/sound/ when they are
# missing: a sine tone written as WAV by python3 and encoded to MP3 by lame
# (both Debian packages). Safe to run again.
#   scripts/make-sounds.sh
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/assets/sound"
mkdir -p "$out"
tone() { # name frequency-Hz duration-ms
  target="$out/$1"
  [ -s "$target" ] && return 0
  wav=$(mktemp "${TMPDIR:-/tmp}/pelvane-tone-XXXXXX.wav")
  python3 - "$wav" "$2" "$3" <<'PY'
import math, struct, sys, wave
path, freq, ms = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
rate = 44100
n = rate * ms // 1000
with wave.open(path, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(n):
        fade = min(1.0, i / (rate * 0.01), (n - i) / (rate * 0.03))
        frames += struct.pack("<h", int(0.4 * 32767 * fade * math.sin(2 * math.pi * freq * i / rate)))
    w.writeframes(bytes(frames))
PY
  lame --quiet -b 96 "$wav" "$target.tmp"
  mv "$target.tmp" "$target"
  rm -f "$wav"
}
tone dicomsound.mp3 880 250
