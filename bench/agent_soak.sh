#!/bin/sh
# Resident memory of heatpilot-cli serve over a soak of one-second polls against the simulator program:
# the agent's and its line worker's RSS at the start and every minute, then the growth over the run.
#   bench/agent_soak.sh BUILD [SECONDS]    (default 3600)
set -eu
build=${1:?build folder}
seconds=${2:-3600}
work=$(mktemp -d)
trap 'kill $serve $sim 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT INT TERM

"$build/sim/km3040-sim" --pty-link "$work/pty" >/dev/null 2>&1 &
sim=$!
sleep 1
printf '[Line 1]\nPort=%s\nPoll=1\nHarvest=0\n' "$work/pty" >"$work/site.ini"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/app/heatpilot-cli" serve --site "$work/site.ini" --listen "127.0.0.1:$port" 2>/dev/null &
serve=$!
sleep 5

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
worker=$(pgrep -P "$serve")
first_agent=$(rss "$serve"); first_worker=$(rss "$worker")
echo "start: agent ${first_agent} kB, worker ${first_worker} kB"
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
    step=$((seconds - elapsed < 60 ? seconds - elapsed : 60))
    sleep "$step"
    elapsed=$((elapsed + step))
    curl -s "http://127.0.0.1:$port/metrics" >/dev/null
    echo "${elapsed} s: agent $(rss "$serve") kB, worker $(rss "$worker") kB"
done
echo "growth: agent $(( $(rss "$serve") - first_agent )) kB, worker $(( $(rss "$worker") - first_worker )) kB"
