#!/usr/bin/env bash
# Runs the cross-built Windows test programs test_*.exe of BUILD_DIR/bin and
# BUILD_DIR/tests/wine in one Wine test bed and prints
# `wine: N passed, N failed`.
#
#   tests/wine/runner.sh BUILD_DIR [PROGRAM_GLOB [CASE_FILTER...]]
#
# PROGRAM_GLOB matches the program name without .exe (test_hook*), or is a
# list of such globs separated by '|'; the case filters are handed to each
# program. Env TEST_TIMEOUT bounds each program (seconds, default 180).
# Output of each program: BUILD_DIR/test-logs/, or env TEST_LOG_DIR.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR/../.. source=tools/winebed.sh
. "$here/../../tools/winebed.sh"

if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [PROGRAM_GLOB [CASE_FILTER...]]" >&2
    exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd -P) || { echo "runner: no build folder $1" >&2; exit 2; }
glob=${2:-*}
shift $(($# >= 2 ? 2 : 1))
case_filters=("$@")
limit=${TEST_TIMEOUT:-180}
logs=$(realpath -m "${TEST_LOG_DIR:-$build/test-logs}")

passed=0
failed=0
failures=()

fail() {
    failed=$((failed + 1))
    failures+=("$1")
    echo "FAIL $1"
}

totals() {
    mkdir -p "$logs"
    printf '%s passed, %s failed\n' "$passed" "$failed" >"$logs/wine-totals"
    if ((${#failures[@]})); then
        echo "failed:"
        printf '  %s\n' "${failures[@]}"
    fi
    echo "wine: $passed passed, $failed failed"
}

trap 'winebed_stop' EXIT
trap 'echo "runner: interrupted" >&2; exit 130' INT
trap 'echo "runner: terminated" >&2; exit 143' TERM
trap 'exit 129' HUP

rm -f "$logs/wine-totals"
# bin/ is where the build puts programs beside the DLL they load (a copy of
# the DLL elsewhere would have a shared block of its own); tests/wine/ holds
# programs compiled by hand. A name found in both runs once, from bin/.
programs=()
declare -A seen=()
for exe in "$build"/bin/test_*.exe "$build"/tests/wine/test_*.exe; do
    [[ -f $exe ]] || continue
    name=$(basename "$exe" .exe)
    [[ -n ${seen[$name]-} ]] && continue
    seen[$name]=1
    IFS='|' read -r -a globs <<<"$glob"
    for g in "${globs[@]}"; do
        # shellcheck disable=SC2053  # the glob is meant to match
        if [[ $name == $g || $name.exe == $g ]]; then
            programs+=("$exe")
            break
        fi
    done
done
if ((${#programs[@]} == 0)); then
    echo "runner: no test program matches $glob in $build/bin or $build/tests/wine" >&2
    fail "no-test-programs"
    totals
    exit 1
fi
mapfile -t programs < <(for exe in "${programs[@]}"; do printf '%s\t%s\n' "$(basename "$exe")" "$exe"; done |
    LC_ALL=C sort | cut -f2)

mkdir -p "$logs"
if ! winebed_start "$build"; then
    fail "winebed-start"
    totals
    exit 1
fi

for exe in "${programs[@]}"; do
    name=$(basename "$exe" .exe)
    log=$logs/$name.log
    echo "=== $name"
    t0=$(date +%s%N)
    rc=0
    # From the program's folder, so that the DLL and data beside it are found.
    cd "$(dirname "$exe")" || exit 1
    winebed_exec --log "$log" "$limit" "$exe" "${case_filters[@]}" || rc=$?
    cd "$build" || exit 1
    ms=$((($(date +%s%N) - t0) / 1000000))

    # Programs write CRLF when they forget binary mode.
    p=$(tr -d '\r' <"$log" | grep -c '^PASS ')
    f=$(tr -d '\r' <"$log" | grep -c '^FAIL ')
    passed=$((passed + p))
    while IFS= read -r line; do
        failed=$((failed + 1))
        line=${line#FAIL }
        failures+=("$name/${line%%:*}")
    done < <(tr -d '\r' <"$log" | grep '^FAIL ')

    reset=""
    if ((rc == 124 || rc == 137)); then
        fail "$name:exit-$rc (timed out after ${limit} s)"
        reset=1
    elif ((rc != 0 && f == 0)); then
        fail "$name:exit-$rc"
        reset=1
    elif ((rc != 0 && rc != 1)); then
        # Ended by a crash or by its own watchdog: whatever it had set up in
        # other processes may still be there.
        reset=1
    elif ((rc == 0 && p == 0 && f == 0)); then
        fail "$name:no-cases"
    fi
    # Tests stop what they start; what is still running now would disturb
    # the next program, so it fails this one and the bed is reset.
    if ! leftovers=$(winebed_check_clean 3000); then
        fail "$name:leaked-processes (${leftovers//$'\n'/, })"
        reset=1
    fi
    if [[ -n $reset ]] && ! winebed_reset; then
        fail "winebed-reset"
        break
    fi
    echo "=== $name: $p passed, $f failed, exit $rc, $ms ms"
done

totals
((failed == 0))
