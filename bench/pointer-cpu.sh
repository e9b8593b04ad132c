#!/usr/bin/env bash
# CPU use and wake-ups of the running application while the pointer moves
# away from the panel at about 200 events per second for 10 s, then while it
# is still for 10 s. Run as root from scripts/bench.sh (own network
# namespace, own X server).
set -euo pipefail
app=$1
display=:97
Xvfb $display -screen 0 1512x982x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X97 ] && break; sleep 0.05; done
export DISPLAY=$display
home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME=$home/.config "$app/Contents/MacOS/Quorin" 2>/dev/null &
pid=$!
sleep 6 # start-up, page load and the geometry reports

# CPU ticks (user + system) and context switches of one process.
sample() {
  local stat ticks switches
  stat=$(cut -d' ' -f14,15 /proc/"$1"/stat)
  ticks=$(( ${stat% *} + ${stat#* } ))
  switches=$(awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ {s += $2} END {print s}' /proc/"$1"/status)
  echo "$ticks $switches"
}
report() { # label, before, after, seconds
  read -r t0 s0 <<<"$2"; read -r t1 s1 <<<"$3"
  local hz; hz=$(getconf CLK_TCK)
  awk -v l="$1" -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v hz="$hz" -v d="$4" \
    'BEGIN { printf "%-34s CPU %5.1f %%   wake-ups %6.1f /s\n", l, 100 * t / hz / d, s / d }'
}

xdotool mousemove 100 700
moves=()
for _ in $(seq 1000); do moves+=(mousemove_relative 1 0 sleep 0.005 mousemove_relative -- -1 0 sleep 0.005); done
before=$(sample $pid)
start=$(date +%s.%N)
xdotool "${moves[@]}"
seconds=$(echo "$(date +%s.%N) - $start" | bc)
report "moving ($((2000)) events in ${seconds%.*} s)" "$before" "$(sample $pid)" "$seconds"

before=$(sample $pid)
sleep 10
report "pointer still (10 s)" "$before" "$(sample $pid)" 10
kill $pid
