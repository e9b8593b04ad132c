#!/usr/bin/env bash
# Sets up the machine, builds the application bundle and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Quorin

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  display=:99
  echo "No display is available: starting a virtual X server on $display (Xvfb)."
  Xvfb "$display" -screen 0 1512x982x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
  export DISPLAY=$display
fi

status=0
build/Quorin.app/Contents/MacOS/Quorin "$@" || status=$?
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
exit "$status"
