#!/usr/bin/env bash
# The window's start-up under Wine: from starting the program to its window being shown, median of
# several runs. Wine's server is started first and kept, so the figure is the program's own start
# plus Wine's loader, not the server's boot. Uses a virtual display unless $DISPLAY is set.
#
# usage: bench/window_startup.sh [Kovalde.exe] [RUNS]
set -uo pipefail
source "$(dirname "$0")/../scripts/wine-env.sh"

exe=${1:-$KOVALDE_ROOT/build/windows-x64/app/Kovalde.exe}
runs=${2:-7}
if [ ! -f "$exe" ]; then
    echo "window_startup: $exe is missing; build it with 'make windows'" >&2
    exit 1
fi
exec 9>"$WINEPREFIX.lock"
flock 9
trap stop_all EXIT

if [ -z "${DISPLAY:-}" ]; then
    start_xvfb || exit 1
fi
prepare_prefix
start_wineserver

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Sets `elapsed` to the milliseconds from start until X shows a window titled KOVALDE, then closes
# it as its close box would (taskkill without /f sends WM_CLOSE) and waits for the program to end.
# Not run in $(...): Wine's helper processes would inherit the pipe and hold it open.
one_start() {
    local start shown=
    start=$(now_ms)
    "$WINE" "$exe" >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 3000); do
        if xwininfo -name KOVALDE 2>/dev/null | grep -q IsViewable; then
            shown=$(now_ms)
            break
        fi
        sleep 0.005
    done
    "$WINE" taskkill /im Kovalde.exe >/dev/null 2>&1
    wait "$pid" 2>/dev/null
    [ -n "$shown" ] || return 1
    elapsed=$((shown - start))
}

one_start || {
    echo "window_startup: the window did not appear" >&2
    exit 1
}
times=()
for _ in $(seq "$runs"); do
    one_start || exit 1
    times+=("$elapsed")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
echo "Window start-up under Wine (program start to window shown): median ${median} ms of ${runs}" \
    "runs (all: $(echo $sorted))"
