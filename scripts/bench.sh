#!/usr/bin/env bash
# Measurements: the bridge's and the pointer handler's hot paths and the
# microphone's per-buffer conversion (Google Benchmark), the start-up time of
# the whole process to a verified server, the application's CPU use with the
# pointer moving and still, the UI process's resident memory with the page
# shown beside a bare WebKit view's, a voice call's capture latency and CPU on a
# private PulseAudio daemon, the updater's checksum throughput and
# main-loop stalls with a large release, and staging 20 pasted files of
# 100 MB against cp (2 GB of scratch space in $TMPDIR). The start-up,
# pointer and memory runs get a session bus of their own, as a desktop
# session has.
#
# `scripts/bench.sh soak [minutes]` instead runs only the soak: a compressed
# day of use of one application, its memory and descriptors read at every
# tenth (4 minutes by default; 60, or ZARVO_SOAK_MINUTES=60, for the day).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = soak ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2 --target Quorin
  exec unshare -n sh -c 'ip link set lo up &&
    exec dbus-run-session -- node bench/soak.mjs build/Quorin.app "$1"' \
    sh "${2:-${ZARVO_SOAK_MINUTES:-4}}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target Quorin zarvo_core_benchmarks zarvo_voice_call_benchmark \
  zarvo_sha256_throughput zarvo_update_stall zarvo_staging_benchmark zarvo_floor_view
build/bench/zarvo_core_benchmarks
build/bench/zarvo_sha256_throughput 512
build/bench/zarvo_update_stall 200
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-staging.XXXXXX")
build/bench/zarvo_staging_benchmark "$scratch" 3 || status=$?
rm -rf "$scratch"
[ "${status:-0}" -eq 0 ]
unshare -n sh -c '
  ip link set lo up
  d=$((500 + $$ % 300))
  Xvfb :$d -screen 0 1512x982x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$d ] && break; sleep 0.05; done
  DISPLAY=:$d dbus-run-session -- node bench/startup-time.mjs build/Quorin.app build/bench/zarvo_floor_view "$1"
  kill $xvfb' sh "${1:-9}"
unshare -n sh -c 'ip link set lo up && dbus-run-session -- node bench/pointer-cpu.mjs build/Quorin.app build/bench/zarvo_floor_view'
unshare -n sh -c 'ip link set lo up && dbus-run-session -- node bench/ui-memory.mjs build/Quorin.app build/bench/zarvo_floor_view'
build/bench/zarvo_voice_call_benchmark 60 20
