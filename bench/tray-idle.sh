#!/usr/bin/env bash
# Runs the helper headless for a while (60 s by default) and reports the CPU
# time it used and its resident memory at the end.
set -euo pipefail
BINARY="${1:?usage: tray-idle.sh <CorvaneHelper> [seconds]}"
SECONDS_TO_RUN="${2:-60}"
RUNTIME="$(mktemp -d)"
chmod 700 "$RUNTIME"
trap 'kill "$PID" 2>/dev/null || true; rm -rf "$RUNTIME"' EXIT
mkdir -p "$RUNTIME/home"
# A private home and group container: the run leaves nothing behind.
HOME="$RUNTIME/home" CORVANE_GROUP_CONTAINER="$RUNTIME/container" \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software XDG_RUNTIME_DIR="$RUNTIME" "$BINARY" 2>/dev/null &
PID=$!
sleep 3  # start-up is not idle time
read -r -a before < "/proc/$PID/stat"
sleep "$SECONDS_TO_RUN"
read -r -a after < "/proc/$PID/stat"
TICKS=$(getconf CLK_TCK)
CPU_TICKS=$(( (${after[13]} + ${after[14]}) - (${before[13]} + ${before[14]}) ))
RSS_KB=$(awk '/VmRSS/ {print $2}' "/proc/$PID/status")
echo "idle for ${SECONDS_TO_RUN} s: CPU $(awk -v t="$CPU_TICKS" -v hz="$TICKS" 'BEGIN {printf "%.2f", t / hz}') s, resident ${RSS_KB} kB"
