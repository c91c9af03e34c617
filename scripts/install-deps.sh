#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Idempotent: when everything is present it only asks dpkg and returns at once;
# `apt-get update` runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git mold
  # Qt 6
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-svg-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
  qt6-qpa-plugins fonts-dejavu-core
  # the nearby-sync listener's HTTP server
  qt6-httpserver-dev qt6-websockets-dev
  # the camera and the playing of recordings: Qt Multimedia on its default GStreamer backend,
  # with the plugins the mobile edition's AAC (.m4a) recordings need
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # pictures beyond Qt's own formats: TIFF, WebP and PDF (layout pictures, media)
  qt6-image-formats-plugins qt6-image-formats-plugin-pdf
  # the map: the user's position through GeoClue 2, the coastlines drawn on our own map
  # (read at build time), and the cities of the time-zone tables with their countries
  qt6-positioning-dev libqt6positioning6-plugins gmt-gshhg-low python3-netcdf4 tzdata iso-codes
  # storage, text and formats
  libsqlcipher-dev sqlcipher libicu-dev libplist-dev libminizip-dev zlib1g-dev
  libpugixml-dev libuchardet-dev libphonenumber-dev libssl-dev
  # codes, calendars, services
  libqrencode-dev libzint-dev libical-dev libsecret-1-dev libavahi-client-dev
  # recording lengths
  libtag1-dev
  # display fonts by PostScript name
  libfontconfig-dev
  # spelling marks in notes and text objects, with the US English dictionary as fallback
  libhunspell-dev hunspell-en-us
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 zip unzip zbar-tools xvfb xauth
  desktop-file-utils libxml2-utils
  # the real-display tests: a window manager on Xvfb, real input through XTest, the main
  # thread's stack when a step hangs, pictures written by another program, and a picture
  # another program holds on the clipboard
  openbox x11-utils libxtst-dev gdb imagemagick xclip
  # reading printed PDFs back: text positions and pixels
  poppler-utils
  # a private mDNS daemon for the nearby-discovery test
  avahi-daemon dbus-daemon util-linux
  # a session bus with a Secret Service of the tests' own: the keychain and scripts run on
  # outside request take the paths a desktop user's program takes
  dbus-bin gnome-keyring
  # outside readers the spreadsheet tests compare with: openpyxl, and LibreOffice's Calc
  # without its desktop parts (about 80 MB to fetch, 260 MB on disk, 20 s on this machine)
  python3-openpyxl libreoffice-calc-nogui
  # recordings in every container the audio-length test reads
  ffmpeg
  # pictures made by another program than ours: the palette PNGs the photo tests store
  imagemagick
)

# One dpkg-query for the whole list keeps the common "all present" case well under a second.
# dpkg-query exits 1 when any name is unknown to dpkg (every name, on a fresh machine): that is
# an answer, not a failure, so its status is ignored and only its output is read.
installed=$( { dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } \
  | awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }')
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p" <<<"$installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
fail() { echo "install-deps: $1 failed (exit $2); the packages above are still missing." >&2; exit 1; }

# Node.js runs the replication tests' CouchDB-protocol peers (and the PouchDB comparison of
# the benchmarks); any node and npm already on PATH will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq || fail "apt-get update" $?
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || fail "apt-get install" $?
  echo "install-deps: done"
fi

# The test peers (pouchdb-server, express-pouchdb), exactly as locked, without install scripts:
# nothing is built or downloaded beyond the packages themselves. Skipped while the installed
# tree matches the lock.
peers="$(cd "$(dirname "$0")/.." && pwd)/tests/peers"
if [ -f "$peers/package-lock.json" ] && command -v npm >/dev/null; then
  if [ ! -f "$peers/node_modules/.package-lock.json" ] ||
     [ "$peers/package-lock.json" -nt "$peers/node_modules/.package-lock.json" ]; then
    echo "install-deps: installing the test peers in $peers"
    (cd "$peers" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
      { echo "install-deps: npm ci in $peers failed" >&2; exit 1; }
  fi
fi
