#!/usr/bin/env bash
# Renders the application's panel on a 1512 × 982 virtual screen, with a
# compositing manager so that the panel's transparency shows, and saves
# pictures of the pouch and of the opened panel under docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Quorin
exec unshare -n bash -c '
  set -euo pipefail
  ip link set lo up
  Xvfb :95 -screen 0 1512x982x24 -nolisten tcp >/dev/null 2>&1 &
  pids=$!
  trap "kill \$pids 2>/dev/null" EXIT
  for _ in $(seq 100); do [ -e /tmp/.X11-unix/X95 ] && break; sleep 0.05; done
  export DISPLAY=:95
  xsetroot -solid "#5b6f86"
  xcompmgr >/dev/null 2>&1 &
  pids="$pids $!"
  home=$(mktemp -d)
  HOME=$home XDG_CONFIG_HOME=$home/.config build/Quorin.app/Contents/MacOS/Quorin 2>/dev/null &
  pids="$pids $!"
  xdotool mousemove 300 700
  sleep 6
  import -window root -crop 700x540+406+0 docs/app-pouch.png
  xdotool mousemove 755 25 mousemove_relative 1 0
  sleep 0.5
  xdotool click 1
  sleep 1.5
  import -window root -crop 700x540+406+0 docs/app-panel.png
'
