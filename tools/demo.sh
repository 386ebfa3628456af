#!/usr/bin/env bash
# The demo: devsim with four virtual cameras on 127.0.0.1 and Vistrel showing them, or (playback)
# Quorvel searching the first camera's recordings of today and playing the newest. With no display
# it runs under Xvfb for 30 seconds (playback: 15), saves a screenshot and stops.
#   tools/demo.sh BIN_FOLDER [playback]
set -euo pipefail
BIN=$(cd "$1" && pwd)
DATA="$BIN/../devsim-demo"
MODE=${2:-live}
SHOT="$BIN/../demo-screenshot.png"
[ "$MODE" = playback ] && SHOT="$BIN/../playback-screenshot.png"
PORT=${DEMO_PORT:-9000}
DISCOVERY=${DEMO_DISCOVERY_PORT:-9300}
RELAY=${DEMO_RELAY_PORT:-9301}
LOG=$(mktemp)

"$BIN/devsim" --count 4 --port "$PORT" --discovery-port "$DISCOVERY" --relay-port "$RELAY" --data "$DATA" >"$LOG" 2>&1 &
DEVSIM=$!
trap 'kill "$DEVSIM" 2>/dev/null || true; wait "$DEVSIM" 2>/dev/null || true; rm -f "$LOG"' EXIT
for _ in $(seq 1 120); do
    grep -q 'devsim: ready' "$LOG" && break
    if ! kill -0 "$DEVSIM" 2>/dev/null; then
        cat "$LOG"
        echo "devsim did not start (are ports $PORT-$((PORT + 3)), $DISCOVERY or $RELAY taken? set DEMO_PORT...)" >&2
        exit 1
    fi
    sleep 0.5
done
echo "devsim: 4 virtual cameras on 127.0.0.1:$PORT-$((PORT + 3))"
"$BIN/make_demo_files" "$BIN" "$PORT" 4
export HALDENLINK_CONFIG="discovery=127.0.0.1:$DISCOVERY;relay=127.0.0.1:$RELAY"

if [ "$MODE" = playback ]; then
    PROGRAM=(Quorvel --play-newest)
    SECONDS_SHOWN=15
    SIZE=1024x768
else
    PROGRAM=(Vistrel)
    SECONDS_SHOWN=30
    SIZE=1440x960
fi

if [ -n "${DISPLAY:-}" ]; then
    echo "${PROGRAM[0]}: close its window to end the demo"
    "$BIN/${PROGRAM[0]}" "${PROGRAM[@]:1}"
    exit 0
fi

echo "no display: running ${PROGRAM[0]} under Xvfb for $SECONDS_SHOWN seconds"
rm -f "$SHOT"
xvfb-run -a -s "-screen 0 ${SIZE}x24" bash -c '
    "$1/$4" $5 &
    app=$!
    sleep "$3"
    ffmpeg -loglevel error -y -f x11grab -video_size "$6" -i "$DISPLAY" -frames:v 1 "$2"
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null || true
' demo "$BIN" "$SHOT" "$SECONDS_SHOWN" "${PROGRAM[0]}" "${PROGRAM[*]:1}" "$SIZE"
if [ -f "$SHOT" ]; then
    echo "screenshot: $(cd "$(dirname "$SHOT")" && pwd)/$(basename "$SHOT")"
else
    echo "no screenshot was taken" >&2
    exit 1
fi
