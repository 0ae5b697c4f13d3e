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

# start_sim_and_console BIN WORK SPEEDUP: the simulator on 127.0.0.1:PENDULUM_PORT (default 8888) and
# the console, logging into WORK/run, pointed at it with --controller. The console runs as a copy in
# WORK/bin with a configuration folder of its own, so that no parameter file of an earlier run is read
# and what it shows comes from the default parameters. Sets sim, console and port and adds both to
# pids; uses the caller's die and wait_for.
start_sim_and_console() {
    local bin=$1 work=$2 speedup=$3
    port="${PENDULUM_PORT:-8888}"
    mkdir -p "$work/run" "$work/bin" "$work/config"
    "$bin/sim/pendulum-sim" --address 127.0.0.1 --port "$port" --speedup "$speedup" >"$work/sim.out" 2>&1 &
    sim=$!
    pids+=("$sim")
    wait_for 20 grep -q 'listening on' "$work/sim.out" || {
        cat "$work/sim.out" >&2
        die "the simulator could not listen on 127.0.0.1:$port (another program holds it? PENDULUM_PORT=9000 takes another)"
    }
    cp "$bin/pendulum-console" "$work/bin/"
    (cd "$work/run" && XDG_CONFIG_HOME="$work/config" exec "$work/bin/pendulum-console" \
        --controller "127.0.0.1:$port") >"$work/console.out" 2>&1 &
    console=$!
    pids+=("$console")
}
