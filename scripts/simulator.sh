# Sourced by run.sh and scripts/screenshots.sh: the controller simulator on a pseudo-terminal.
#
# start_simulator SIM LINK: starts SIM with its port linked as LINK, sets sim_pid and returns once the
# link is there; ends the script when the simulator does not come up.
start_simulator() {
  local sim=$1 link=$2 name
  name=$(basename "$0")
  "$sim" --pty-link "$link" &
  sim_pid=$!
  for _ in $(seq 50); do
    [ -L "$link" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || { echo "$name: the simulator did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "$name: no link $link from the simulator" >&2
  exit 1
}

# stop_simulator: stops the simulator start_simulator started, if any.
stop_simulator() {
  [ -n "${sim_pid:-}" ] || return 0
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
