#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libssl-dev libplist-dev nlohmann-json3-dev uuid-dev
  libx11-dev libxi-dev libxtst-dev libxcb1-dev libxcb-record0-dev libxcb-xinput-dev
  libayatana-appindicator3-dev libicu-dev dbus
  libarchive-dev
  liburiparser-dev
  libpulse-dev libsamplerate0-dev pulseaudio pulseaudio-utils sox
  libsecret-1-dev libsecret-tools gnome-keyring
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs
  xvfb xauth x11-utils xdotool xclip
  maim heif-gdk-pixbuf
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils imagemagick
  openbox xcompmgr xfwm4 weston xwayland mutter
  desktop-file-utils appstream lintian librsvg2-bin dpkg-dev fakeroot
  chromium
  iproute2 util-linux procps curl openssl ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web interface's dev dependencies (playwright-core, to drive Chromium in
# tests), exactly as locked. The server itself needs no npm packages.
if ! command -v npm >/dev/null; then
  [ "$(id -u)" -eq 0 ] && as_root=() || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
(cd "$(dirname "$0")/../web" && npm ci --no-audit --no-fund --loglevel=error)
