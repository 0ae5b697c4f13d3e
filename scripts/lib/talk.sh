# shellcheck shell=bash
# Finds the real console's window and ticks "Talk" in it, as an operator would; sourced by the
# scripts that drive the console under X (xdotool).

# console_window PID [SECONDS]: prints the id of the visible window of process PID, waiting up to
# SECONDS (default 30) for it to appear; fails when it does not.
console_window() {
    local pid=$1 limit=${2:-30} win i
    for ((i = 0; i < limit * 10; i++)); do
        win="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)"
        if [ -n "$win" ]; then
            echo "$win"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# tick_talk WINDOW: clicks "Talk", which stands on the caption line of the "Communication" group.
tick_talk() {
    xdotool mousemove --window "$1" 950 521 click 1
}
