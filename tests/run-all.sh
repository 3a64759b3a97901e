#!/usr/bin/env bash
# The whole test run: dependencies, the cross build (both bitnesses: the
# 32-bit build makes the 64-bit twin too), native unit tests (when
# tests/native exists) and the Windows test programs under Wine, the host
# suites once against the 32-bit and once against the 64-bit sample target.
# The last line is `N passed, N failed` over both kinds of tests; a build or
# setup step that fails counts as one failure.
#
# Env BUILD_ROOT moves the build folders (default ./build); TEST_TIMEOUT is
# passed on to tests/wine/runner.sh.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
build_root=${BUILD_ROOT:-build}
cross=$build_root/cross
native=$build_root/native
jobs=$(nproc 2>/dev/null || echo 2)

passed=0
failed=0
problems=()
child=""
interrupted=""

problem() {
    failed=$((failed + 1))
    problems+=("$1")
    echo "run-all: FAILED: $1"
}

# Each step runs in the background and is waited for, so that INT or TERM
# reaches it at once (as TERM, which background jobs do not ignore) and the
# step gets to clean up before this script ends.
on_signal() {
    interrupted=1
    [[ -n $child ]] && kill -TERM "$child" 2>/dev/null
}
trap on_signal INT TERM HUP

run() {
    local rc=0
    "$@" &
    child=$!
    wait "$child" || rc=$?
    while kill -0 "$child" 2>/dev/null; do
        rc=0
        wait "$child" || rc=$?
    done
    child=""
    [[ -n $interrupted ]] && { echo "run-all: interrupted"; exit 130; }
    return "$rc"
}

step() { echo "==> $*"; }

# A cache written for a checkout at another path (a copied or moved tree)
# makes cmake refuse to configure; it is dropped so that cmake starts over.
drop_foreign_cache() {
    local dir=$1 source=$2 home
    [[ -f $dir/CMakeCache.txt ]] || return 0
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
    if [[ $home != "$(cd "$source" && pwd -P)" ]]; then
        echo "run-all: $dir/CMakeCache.txt belongs to $home; configuring afresh"
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
}

# Configures SOURCE into DIR with the arguments before "--" and builds it
# with the ones after; a failure is the problem "LABEL configure" or "LABEL
# build", and the result false.
build_step() {
    local label=$1 source=$2 dir=$3 configure=()
    shift 3
    while (($#)) && [[ $1 != -- ]]; do
        configure+=("$1")
        shift
    done
    (($#)) && shift
    drop_foreign_cache "$dir" "$source"
    if ! run cmake -S "$source" -B "$dir" "${configure[@]}"; then
        problem "$label configure"
        return 1
    fi
    if ! run cmake --build "$dir" -j"$jobs" "$@"; then
        problem "$label build"
        return 1
    fi
}

# Runs a script (COMMAND: bash or python3 and its file, then arguments)
# that prints a PASS or FAIL line a case into LOG, shows the log and adds
# its counts.
script_tests() {
    local label=$1 log=$2 script=$4
    shift 2
    mkdir -p "$(dirname "$log")"
    run "$@" >"$log" 2>&1
    local rc=$? n_pass n_fail
    cat "$log"
    n_pass=$(grep -c '^PASS ' "$log")
    n_fail=$(grep -c '^FAIL ' "$log")
    passed=$((passed + n_pass))
    failed=$((failed + n_fail))
    ((n_fail > 0)) && problems+=("$label: $n_fail failed")
    ((rc != 0 && n_fail == 0)) && problem "$script exit $rc"
}

step "dependencies"
if ! run bash tools/install-deps.sh; then
    problem "tools/install-deps.sh"
    echo "$passed passed, $failed failed"
    exit 1
fi

# The include graph of the library's folders: no circle, and module/ (but
# for the file that composes the subsystems) includes none of them.
step "include graph (tools/includes.py --check)"
script_tests includes "$build_root/test-logs/includes.log" python3 tools/includes.py --check

cross_ok=""
# The suites that run a second time against the 64-bit sample target.
wine64_tests='test_capture|test_composited|test_clicks|test_menu|test_unhook|test_requests|test_follow|test_detach|test_ime|test_dpi|test_unload|test_lang|test_lifetime'
step "cross build ($cross)"
build_step cross . "$cross" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release &&
    cross_ok=1

if [[ -f tests/native/CMakeLists.txt ]]; then
    step "native unit tests ($native)"
    if build_step native tests/native "$native"; then
        ctest_log=$native/ctest-output.log
        rm -f "$ctest_log"
        run ctest --test-dir "$native" --output-on-failure --no-tests=error -j"$jobs" \
            -O "$ctest_log"
        ctest_rc=$?
        # "100% tests passed, 0 tests failed out of 12"
        line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$ctest_log" 2>/dev/null | tail -n 1)
        if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
            n_failed=${BASH_REMATCH[1]}
            n_total=${BASH_REMATCH[2]}
            passed=$((passed + n_total - n_failed))
            failed=$((failed + n_failed))
            ((n_failed > 0)) && problems+=("native: $n_failed of $n_total tests")
            if ((ctest_rc != 0 && n_failed == 0)); then
                problem "ctest exit $ctest_rc"
            fi
        else
            problem "ctest (no result line, exit $ctest_rc)"
        fi
    fi
fi

# Runs the Windows test programs of a build folder (matching a glob) under
# Wine and adds their counts. A fourth argument names the folder for their
# logs (default DIR/test-logs); wine_tests_in takes case filters after it.
wine_tests() { wine_tests_in "$1" "$2" "$3" "${4:-$1/test-logs}"; }
wine_tests_in() {
    local dir=$1 glob=$2 label=$3 logs=$4
    shift 4
    local totals_file=$logs/wine-totals
    rm -f "$totals_file"
    TEST_LOG_DIR=$logs run bash tests/wine/runner.sh "$dir" "$glob" "$@"
    local wine_rc=$? line=""
    [[ -r $totals_file ]] && line=$(<"$totals_file")
    if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        passed=$((passed + BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[2]))
        ((BASH_REMATCH[2] > 0)) && problems+=("$label: ${BASH_REMATCH[2]} failed")
        if ((wine_rc != 0 && BASH_REMATCH[2] == 0)); then
            problem "$label runner exit $wine_rc"
        fi
    else
        problem "$label runner (no totals, exit $wine_rc)"
    fi
}

if [[ -n $cross_ok ]]; then
    step "Windows test programs under Wine"
    wine_tests "$cross" 'test_*' wine
    # The same 32-bit host cases once more against the 64-bit sample target,
    # whose windows the library serves through the companion.
    step "the same against a 64-bit target"
    export TOVANA_TARGET_BITS=64
    wine_tests "$cross" "$wine64_tests" wine64 "$cross/test-logs-64"
    unset TOVANA_TARGET_BITS
    # The language cases once more under each interface language, on its own
    # code page and on a Western one, against both targets: Wine takes a
    # process's interface language from LC_MESSAGES and its ANSI code page
    # from LC_CTYPE, and the test program's targets inherit both.
    step "the language cases under other locales"
    for bits in 32 64; do
        for row in de_DE:de_DE ja_JP:ja_JP ja_JP:en_US zh_CN:zh_CN zh_CN:en_US; do
            messages=${row%%:*}.UTF-8 ctype=${row##*:}.UTF-8
            TOVANA_TARGET_BITS=$bits LANG=$messages LC_MESSAGES=$messages LC_CTYPE=$ctype LC_ALL= LANGUAGE= \
                wine_tests_in "$cross" test_lang "lang-$bits-${row/:/-on-}" "$cross/test-logs-lang/$bits-${row/:/-}" this_locale_
        done
    done
fi

# The diagnostic build, whose trace points write to the debug output: the
# orders of effects that no pixel shows.
diag=$build_root/diag
step "diagnostic build ($diag)"
if build_step diagnostic . "$diag" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTOVANA_DIAGNOSTIC=ON -- --target test_trace; then
    wine_tests "$diag" 'test_trace*' trace
fi

if [[ -n $cross_ok ]]; then
    step "SDK package (install, link against it, run under Wine)"
    script_tests sdk "$cross/test-logs/sdk.log" bash tests/sdk/run.sh "$cross"
    step "benchmark table (bench/run.sh, read as Markdown)"
    script_tests bench "$cross/test-logs/bench.log" bash tests/bench/run.sh "$cross"
fi

if ((${#problems[@]})); then
    echo "run-all: problems:"
    printf '  %s\n' "${problems[@]}"
fi
echo "$passed passed, $failed failed"
((failed == 0))
