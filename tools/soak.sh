#!/usr/bin/env bash
# A longer soak of the reliability programs, outside CI: the storm, hung,
# concurrency and scale programs again and again with their loads scaled up,
# each round in a bed of its own, until the time budget is spent or a round
# fails.
#
#   tools/soak.sh BUILD_DIR [--minutes M] [--scale S] [--programs GLOB] [--keep-going]
#
#   --minutes M    time budget (default 30); a round that has begun finishes
#   --scale S      load factor (default 4): storm messages, hook/unhook rounds
#                  and destroy/create cycles are multiplied by S
#   --programs G   which programs, a runner glob (default: the four above)
#   --keep-going   go on after a failed round
#
# Each round gets a fresh storm seed (printed, so that a failure can be
# replayed with TOVANA_STORM_SEED=... TOVANA_SOAK_SCALE=...) and bounds that
# grow with the scale: TEST_TIMEOUT per program, TESTLIB_CASE_TIMEOUT per
# case. Logs of every round: BUILD_DIR/soak-logs/round-N/. Exit 0 when every
# round passed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
runner=$here/../tests/wine/runner.sh

usage() {
    sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[[ $# -ge 1 ]] || usage
build=$(cd "$1" 2>/dev/null && pwd -P) || { echo "soak: no build folder $1" >&2; exit 2; }
shift
minutes=30
scale=4
programs='test_@(storm|hung|concurrency|scale)'
keep_going=""
while [[ $# -gt 0 ]]; do
    case $1 in
        --minutes) minutes=${2:?}; shift 2 ;;
        --scale) scale=${2:?}; shift 2 ;;
        --programs) programs=${2:?}; shift 2 ;;
        --keep-going) keep_going=1; shift ;;
        *) usage ;;
    esac
done
[[ $minutes =~ ^[0-9]+$ && $scale =~ ^[0-9]+$ && $scale -ge 1 ]] || usage

logs=$build/soak-logs
mkdir -p "$logs"
deadline=$(($(date +%s) + minutes * 60))
round=0
failed_rounds=0
child=""

# The runner stops its own bed on every exit; an interrupted soak only has
# to stop the runner it started.
stop_child() {
    [[ -n $child ]] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null
    child=""
}
trap 'stop_child; echo "soak: interrupted after $round rounds" >&2; exit 130' INT TERM HUP

while (($(date +%s) < deadline)); do
    round=$((round + 1))
    seed=$(((RANDOM << 15 | RANDOM) | 1))
    dir=$logs/round-$round
    mkdir -p "$dir"
    echo "=== soak round $round: scale $scale, seed $seed"
    t0=$(date +%s)
    TOVANA_SOAK_SCALE=$scale TOVANA_STORM_SEED=$seed \
        TEST_TIMEOUT=$((180 * scale)) TESTLIB_CASE_TIMEOUT=$((170 * scale)) \
        "$runner" "$build" "$programs" >"$dir/runner.log" 2>&1 &
    child=$!
    rc=0
    wait "$child" || rc=$?
    child=""
    cp "$build"/test-logs/*.log "$dir"/ 2>/dev/null
    summary=$(grep '^wine: ' "$dir/runner.log" | tail -1)
    echo "=== soak round $round: ${summary:-no summary} (exit $rc, $(($(date +%s) - t0)) s)"
    if ((rc != 0)); then
        failed_rounds=$((failed_rounds + 1))
        grep -A100 '^failed:' "$dir/runner.log" | sed -n '2,/^wine:/p' | grep -v '^wine:'
        echo "    replay: TOVANA_SOAK_SCALE=$scale TOVANA_STORM_SEED=$seed $runner $build '$programs'"
        [[ -n $keep_going ]] || break
    fi
done

echo "soak: $round rounds, $failed_rounds failed, logs in $logs"
((failed_rounds == 0))
