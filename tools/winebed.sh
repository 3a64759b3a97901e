#!/usr/bin/env bash
# A private Wine test bed: its own Xvfb display, its own 64-bit prefix under a
# build folder (32- and 64-bit programs run side by side in it), one
# persistent wineserver for the whole run.
#
# Sourced:   . tools/winebed.sh
#            winebed_start BUILD_DIR      # exports DISPLAY, WINEPREFIX, ...
#            winebed_exec 60 prog.exe args...
#            winebed_stop                 # idempotent; call it from a trap
# Run:       tools/winebed.sh run [-b BUILD_DIR] CMD...
#
# Only processes this file started are stopped: the Xvfb by its pid, the
# Windows processes through the private prefix's own wineserver.
#
# Tunables (environment):
#   WINEBED_DISPLAY_FIRST   first display number tried (90)
#   WINEBED_LOCK_WAIT       seconds to wait for another bed on the same
#                           build folder to finish (120)
#   WINEBED_WINEDEBUG       WINEDEBUG for the programs (-all)
#   WINEBED_MANAGED         Wine's X11 "Managed" setting (N); Y places
#                           minimised windows as the platform does, but costs
#                           2 s per hidden or destroyed top-level window
#   WINEBED_SYSTEM_IMAGES   images that may stay running between programs

# Wine's own long-lived processes: anything else still running after a test
# program exits was left behind by it.
: "${WINEBED_SYSTEM_IMAGES:=services.exe winedevice.exe plugplay.exe svchost.exe explorer.exe rpcss.exe}"

WINEBED_ACTIVE=""
WINEBED_XVFB_PID=""
WINEBED_DISPLAY_NUM=""
WINEBED_STATE_DIR=""
WINEBED_PREFIX=""
WINEBED_OWNER=""
WINEBED_EXEC_PID=""
WINEBED_TAIL_PID=""
WINEBED_SAVED_ENV=""

_winebed_log() { printf 'winebed: %s\n' "$*" >&2; }

_winebed_now_ms() { local t; t=$(date +%s%N); printf '%s' "$((t / 1000000))"; }

# "pid start-time" of a process, empty if it is gone or a zombie: the start
# time tells a live owner from an unrelated process that got its pid later.
_winebed_pid_identity() {
    local stat rest
    local -a f
    [[ -n $1 ]] || return 0
    IFS= read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
    rest=${stat##*) }
    read -r -a f <<<"$rest"
    [[ ${f[0]} == Z ]] && return 0
    printf '%s %s' "$1" "${f[19]}"
}

# Two beds on one build folder would share a prefix; the owner file names the
# shell that runs the bed. A descriptor lock would be inherited by every
# program started from the bed and outlive a killed run, so flock only
# guards the short check-and-write.
_winebed_claim() {
    local self=$BASHPID me wait_s deadline waited=""
    me=$(_winebed_pid_identity "$self")
    wait_s=${WINEBED_LOCK_WAIT:-120}
    deadline=$(($(_winebed_now_ms) + wait_s * 1000))
    while :; do
        if (
            flock -w 10 9 || exit 2
            other=""
            [[ -r $WINEBED_STATE_DIR/owner ]] && read -r -a other <"$WINEBED_STATE_DIR/owner"
            if [[ -n ${other[0]-} && "${other[*]}" != "$me" &&
                "$(_winebed_pid_identity "${other[0]}")" == "${other[*]}" ]]; then
                exit 1
            fi
            printf '%s\n' "$me" >"$WINEBED_STATE_DIR/owner"
        ) 9>>"$WINEBED_STATE_DIR/lock"; then
            WINEBED_OWNER=$me
            return 0
        fi
        if [[ -z $waited ]]; then
            _winebed_log "waiting up to ${wait_s} s for the bed of shell $(cat "$WINEBED_STATE_DIR/owner" 2>/dev/null) on this build folder"
            waited=1
        fi
        if (($(_winebed_now_ms) >= deadline)); then
            _winebed_log "another bed (shell $(cat "$WINEBED_STATE_DIR/owner" 2>/dev/null)) uses this build folder"
            return 1
        fi
        sleep 0.2
    done
}

_winebed_release() {
    local other=""
    [[ -n $WINEBED_OWNER ]] || return 0
    [[ -r $WINEBED_STATE_DIR/owner ]] && other=$(<"$WINEBED_STATE_DIR/owner")
    [[ $other == "$WINEBED_OWNER" ]] && rm -f "$WINEBED_STATE_DIR/owner"
    WINEBED_OWNER=""
}

# Pids of the Wine processes (server included) of the prefix in $1, told
# apart from every other process on the machine by their environment.
_winebed_prefix_pids() {
    local prefix=$1 f pid exe
    [[ -n $prefix ]] || return 0
    grep -lsazx -F -- "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | while IFS= read -r f; do
        pid=${f#/proc/}
        pid=${pid%%/*}
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        case ${exe##*/} in
            wine | wine-preloader | wine64 | wine64-preloader | wineserver*) printf '%s\n' "$pid" ;;
        esac
    done
}

_winebed_image_of() {
    local argv0=""
    IFS= read -r -d '' argv0 2>/dev/null <"/proc/$1/cmdline"
    argv0=${argv0##*\\}
    argv0=${argv0##*/}
    printf '%s' "${argv0,,}"
}

# "pid image" for each Windows process of the bed that is not one of Wine's
# own services.
winebed_leftovers() {
    local pid exe image
    for pid in $(_winebed_prefix_pids "$WINEBED_PREFIX"); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        [[ ${exe##*/} == wineserver* ]] && continue
        image=$(_winebed_image_of "$pid")
        [[ " $WINEBED_SYSTEM_IMAGES " == *" $image "* ]] && continue
        printf '%s %s\n' "$pid" "${image:-?}"
    done
}

# Waits up to $1 ms (default 3000) for leftovers to exit on their own, since
# a process a test has just terminated can take a moment to disappear. Prints
# the survivors and returns 1 if there are any.
winebed_check_clean() {
    local grace=${1:-3000} deadline left
    deadline=$(($(_winebed_now_ms) + grace))
    while :; do
        left=$(winebed_leftovers)
        [[ -z $left ]] && return 0
        (($(_winebed_now_ms) >= deadline)) && break
        sleep 0.05
    done
    printf '%s\n' "$left"
    return 1
}

_winebed_server_kill() {
    local prefix=$1 deadline
    local -a pids
    [[ -n $prefix ]] || return 0
    mapfile -t pids < <(_winebed_prefix_pids "$prefix")
    ((${#pids[@]})) || return 0
    WINEPREFIX=$prefix timeout -k 2 10 wineserver -k >/dev/null 2>&1
    deadline=$(($(_winebed_now_ms) + 10000))
    while mapfile -t pids < <(_winebed_prefix_pids "$prefix"); ((${#pids[@]})); do
        if (($(_winebed_now_ms) >= deadline)); then
            _winebed_log "killing prefix processes that outlived wineserver -k: ${pids[*]}"
            kill -KILL "${pids[@]}" 2>/dev/null
            break
        fi
        sleep 0.05
    done
    return 0
}

_winebed_server_start() {
    if ! wineserver -p </dev/null >>"$WINEBED_STATE_DIR/wineserver.log" 2>&1; then
        _winebed_log "wineserver -p failed (see $WINEBED_STATE_DIR/wineserver.log)"
        return 1
    fi
}

# Kills every Windows process of the bed and starts a fresh server: the cure
# when a program left processes, hooks or windows behind.
winebed_reset() {
    [[ -n $WINEBED_ACTIVE ]] || return 1
    _winebed_server_kill "$WINEBED_PREFIX"
    _winebed_server_start
}

_winebed_xvfb_alive() {
    local cmd=""
    [[ -n $1 ]] || return 1
    IFS= read -r -d '' cmd 2>/dev/null <"/proc/$1/cmdline"
    [[ ${cmd##*/} == Xvfb ]]
}

# A bed whose shell was killed (SIGKILL, lost session) leaves its Xvfb and
# server behind; the state file names that Xvfb so that only it is stopped.
_winebed_reap_stale() {
    local state=$WINEBED_STATE_DIR/xvfb.pid pid="" num=""
    if [[ -r $state ]]; then
        read -r pid num <"$state" || true
        if _winebed_xvfb_alive "$pid" && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- " :$num "; then
            _winebed_log "stopping Xvfb :$num (pid $pid) left by an earlier run"
            kill -TERM "$pid" 2>/dev/null
            local i
            for ((i = 0; i < 100; i++)); do
                _winebed_xvfb_alive "$pid" || break
                sleep 0.05
            done
            kill -KILL "$pid" 2>/dev/null
        fi
        rm -f "$state"
    fi
    _winebed_server_kill "$WINEBED_PREFIX"
}

_winebed_start_xvfb() {
    local first=${WINEBED_DISPLAY_FIRST:-90} n pid i lockpid
    for ((n = first; n < first + 100; n++)); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset \
            </dev/null >"$WINEBED_STATE_DIR/xvfb.log" 2>&1 &
        pid=$!
        for ((i = 0; i < 200; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            lockpid=""
            [[ -r /tmp/.X$n-lock ]] && read -r lockpid </tmp/.X$n-lock
            # Another server that won the race for :n would answer too; only
            # our own lock file proves the display is ours.
            if [[ $lockpid == "$pid" && -S /tmp/.X11-unix/X$n ]] &&
                DISPLAY=:$n xdpyinfo >/dev/null 2>&1; then
                WINEBED_XVFB_PID=$pid
                WINEBED_DISPLAY_NUM=$n
                printf '%s %s\n' "$pid" "$n" >"$WINEBED_STATE_DIR/xvfb.pid"
                return 0
            fi
            sleep 0.05
        done
        if kill -0 "$pid" 2>/dev/null; then
            _winebed_log "Xvfb :$n did not accept connections within 10 s"
            kill -KILL "$pid" 2>/dev/null
        fi
        wait "$pid" 2>/dev/null
    done
    _winebed_log "no free X display in :$first..:$((first + 99)) (see $WINEBED_STATE_DIR/xvfb.log)"
    return 1
}

_winebed_save_env() {
    local v
    WINEBED_SAVED_ENV=""
    for v in DISPLAY WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES; do
        if [[ -n ${!v+x} ]]; then
            WINEBED_SAVED_ENV+="export $v=$(printf '%q' "${!v}");"
        else
            WINEBED_SAVED_ENV+="unset $v;"
        fi
    done
}

# Wine's symbol font Marlett, whose glyphs are the caption buttons' symbols,
# copied into the prefix's Fonts folder, the one folder of Wine's own fonts
# that this Wine really reads. Debian's Wine 8 looks for them at
# "<data dir>\..\fonts\", an NT path with a ".." element that its file name
# lookup never resolves, while fonts-wine puts them in /usr/share/wine/fonts:
# without the copy every lookup of "Marlett" falls back to a text font, and
# the minimise, maximise and close buttons show the letters "0", "1" and "r"
# of their symbol codes, even in a new prefix. Marlett alone: the text fonts
# (Tahoma and the .fon system fonts) would change every caption's and
# button's text from what the tests measure. The copy keeps the file's time,
# so that Wine's font cache does not take it for a new file at each start.
_winebed_install_fonts() {
    local dir fonts=$WINEBED_PREFIX/drive_c/windows/Fonts
    [[ -f $fonts/marlett.ttf ]] && return 0
    for dir in "${WINEBED_WINE_FONTS:-}" /usr/share/wine/fonts /usr/local/share/wine/fonts /opt/wine*/share/wine/fonts; do
        if [[ -n $dir && -f $dir/marlett.ttf ]]; then
            mkdir -p "$fonts" && cp -p -- "$dir/marlett.ttf" "$fonts/" && return 0
            _winebed_log "cannot copy $dir/marlett.ttf into $fonts"
            return 1
        fi
    done
    _winebed_log "Wine's marlett.ttf is not installed (package fonts-wine): caption buttons will show letters"
    return 0
}

# One import instead of one `reg add` per value: each is a Wine process start.
_winebed_configure() {
    local reg=$WINEBED_STATE_DIR/settings.reg
    # Decorated=N: without a window manager Wine otherwise draws no frame and
    # no caption at all. Managed=N: for a managed window Wine waits 2 s for a
    # window manager at every hide and destroy, and there is none; the price
    # is that a minimised window sits at the bottom-left corner instead of
    # (-32000,-32000). ShowCrashDialog=0: a crash prints a backtrace and exits
    # instead of waiting for a click that never comes.
    printf '%s\r\n' 'REGEDIT4' '' \
        '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' \
        '"Decorated"="N"' "\"Managed\"=\"${WINEBED_MANAGED:-N}\"" '' \
        '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' \
        '"ShowCrashDialog"=dword:00000000' '' >"$reg"
    if ! timeout -k 5 120 wine reg import "Z:${reg//\//\\}" \
        </dev/null >>"$WINEBED_STATE_DIR/boot.log" 2>&1; then
        _winebed_log "importing the bed's settings failed (see $WINEBED_STATE_DIR/boot.log)"
        return 1
    fi
}

_winebed_create_prefix() {
    local t0
    t0=$(_winebed_now_ms)
    _winebed_log "creating the 64-bit prefix $WINEBED_PREFIX"
    if ! timeout -k 5 300 wineboot -i </dev/null >>"$WINEBED_STATE_DIR/boot.log" 2>&1; then
        _winebed_log "wineboot -i failed (see $WINEBED_STATE_DIR/boot.log)"
        return 1
    fi
    # The server writes the registry files when it exits; stopping it here
    # makes system.reg a reliable sign of a finished prefix.
    _winebed_server_kill "$WINEBED_PREFIX"
    if [[ ! -s $WINEBED_PREFIX/system.reg ]]; then
        _winebed_log "wineboot left no system.reg in $WINEBED_PREFIX"
        return 1
    fi
    _winebed_log "prefix created in $(($(_winebed_now_ms) - t0)) ms"
    _winebed_server_start
}

winebed_start() {
    local build=${1:?usage: winebed_start BUILD_DIR} t0 created=""
    if [[ -n $WINEBED_ACTIVE ]]; then
        _winebed_log "a bed is already running in this shell"
        return 1
    fi
    local tool
    for tool in Xvfb xdpyinfo wine wineserver wineboot timeout flock; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            _winebed_log "missing $tool (run tools/install-deps.sh)"
            return 1
        fi
    done
    t0=$(_winebed_now_ms)
    mkdir -p "$build" || return 1
    build=$(cd "$build" && pwd -P) || return 1
    WINEBED_STATE_DIR=$build/winebed
    WINEBED_PREFIX=$build/wine-prefix
    mkdir -p "$WINEBED_STATE_DIR" || return 1

    _winebed_claim || return 1
    WINEBED_ACTIVE=1
    _winebed_reap_stale

    _winebed_start_xvfb || { winebed_stop; return 1; }

    _winebed_save_env
    export DISPLAY=":$WINEBED_DISPLAY_NUM"
    export WINEPREFIX=$WINEBED_PREFIX
    export WINEDEBUG=${WINEBED_WINEDEBUG:--all}
    export WINEARCH=win64
    # No Mono/Gecko install dialogs, and no menu entries written to $HOME.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

    if [[ -e $WINEBED_PREFIX/system.reg ]] && ! grep -q -m1 '^#arch=win64' "$WINEBED_PREFIX/system.reg"; then
        _winebed_log "$WINEBED_PREFIX is not a 64-bit prefix; recreating it"
        rm -rf -- "${WINEBED_PREFIX:?}"
    fi
    mkdir -p "$WINEBED_PREFIX"
    _winebed_server_start || { winebed_stop; return 1; }
    if [[ ! -s $WINEBED_PREFIX/system.reg ]]; then
        _winebed_create_prefix || { winebed_stop; return 1; }
        created=" (prefix created)"
    fi
    _winebed_configure || { winebed_stop; return 1; }
    _winebed_install_fonts || { winebed_stop; return 1; }
    _winebed_log "ready on $DISPLAY in $(($(_winebed_now_ms) - t0)) ms$created"
}

# Ends a child of this shell: SIGNAL, up to 5 s to go, then KILL; reaped.
winebed_end_child() {
    local pid=$1 signal=$2 i
    kill "-$signal" "$pid" 2>/dev/null
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

winebed_stop() {
    [[ -n $WINEBED_ACTIVE ]] || return 0
    local pid
    for pid in "$WINEBED_EXEC_PID" "$WINEBED_TAIL_PID"; do
        [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null
    done
    _winebed_server_kill "$WINEBED_PREFIX"
    for pid in "$WINEBED_EXEC_PID" "$WINEBED_TAIL_PID"; do
        [[ -n $pid ]] && wait "$pid" 2>/dev/null
    done
    WINEBED_EXEC_PID=""
    WINEBED_TAIL_PID=""
    if [[ -n $WINEBED_XVFB_PID ]]; then
        local n=$WINEBED_DISPLAY_NUM lockpid=""
        winebed_end_child "$WINEBED_XVFB_PID" TERM
        # Xvfb removes these itself unless it was killed hard.
        [[ -r /tmp/.X$n-lock ]] && read -r lockpid </tmp/.X$n-lock
        if [[ $lockpid == "$WINEBED_XVFB_PID" ]]; then
            rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
        fi
        WINEBED_XVFB_PID=""
        WINEBED_DISPLAY_NUM=""
    fi
    rm -f "$WINEBED_STATE_DIR/xvfb.pid"
    [[ -n $WINEBED_SAVED_ENV ]] && eval "$WINEBED_SAVED_ENV"
    WINEBED_SAVED_ENV=""
    _winebed_release
    WINEBED_ACTIVE=""
    return 0
}

# Whether the log holds nothing but what Wine prints when it could not load
# the program at all: it then hands the file to start.exe, which says so and
# exits 1. The program itself never ran.
_winebed_never_started() {
    grep -q '^Application could not be started' "$1" 2>/dev/null || return 1
    ! tr -d '\r' <"$1" | grep -qv -e '^Application could not be started' -e '^ShellExecuteEx failed' -e '^[[:space:]]*$'
}

# winebed_exec [--log FILE] TIMEOUT_SECONDS prog.exe args...
# Runs `wine prog.exe args` bounded by TIMEOUT (then SIGKILL 5 s later) and
# returns its exit code: 124 or 137 on timeout. With --log, the output goes to
# FILE and is echoed while the program runs. The program runs in the
# background and is waited for, so a trapped signal is handled at once
# instead of after the program ends.
#
# With --log, a program that Wine could not start at all is started once
# more: seen once in many runs, for a 64-bit program on a loaded machine
# ("ShellExecuteEx failed: Internal error"), and passing at once when run
# again. A program that does not start twice fails as before.
winebed_exec() {
    local log=""
    if [[ ${1-} == --log ]]; then
        log=$2
        shift 2
    fi
    local limit=${1:?usage: winebed_exec [--log FILE] TIMEOUT prog.exe args...}
    shift
    if [[ -z $WINEBED_ACTIVE ]]; then
        _winebed_log "winebed_exec: no bed running (call winebed_start first)"
        return 1
    fi
    local rc=0
    _winebed_exec_once "$log" "$limit" "$@" || rc=$?
    if [[ -n $log ]] && ((rc == 1)) && _winebed_never_started "$log"; then
        _winebed_log "$1 did not start ($(tr -d '\r' <"$log" | grep -v '^[[:space:]]*$' | tail -n 1)); starting it once more"
        rc=0
        _winebed_exec_once "$log" "$limit" "$@" || rc=$?
    fi
    return "$rc"
}

_winebed_exec_once() {
    local log=$1 limit=$2
    shift 2
    local rc=0
    if [[ -n $log ]]; then
        : >"$log"
        timeout -k 5 "$limit" wine "$@" </dev/null >"$log" 2>&1 &
        WINEBED_EXEC_PID=$!
        tail -n +1 -s 0.1 --pid="$WINEBED_EXEC_PID" -f "$log" &
        WINEBED_TAIL_PID=$!
    else
        timeout -k 5 "$limit" wine "$@" </dev/null &
        WINEBED_EXEC_PID=$!
    fi
    wait "$WINEBED_EXEC_PID" || rc=$?
    WINEBED_EXEC_PID=""
    if [[ -n $WINEBED_TAIL_PID ]]; then
        wait "$WINEBED_TAIL_PID" 2>/dev/null
        WINEBED_TAIL_PID=""
    fi
    return "$rc"
}

_winebed_main() {
    local here build
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    build=${WINEBED_BUILD_DIR:-${BUILD_ROOT:-$here/../build}/cross}
    case ${1-} in
        run) shift ;;
        *)
            echo "usage: $0 run [-b BUILD_DIR] CMD...   (or source it)" >&2
            return 2
            ;;
    esac
    if [[ ${1-} == -b ]]; then
        build=$2
        shift 2
    fi
    [[ $# -gt 0 ]] || { echo "usage: $0 run [-b BUILD_DIR] CMD..." >&2; return 2; }
    trap 'winebed_stop' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    winebed_start "$build" || return 1
    local rc=0 in
    # A background job would read /dev/null; keep the caller's stdin.
    exec {in}<&0
    "$@" <&"$in" {in}<&- &
    WINEBED_EXEC_PID=$!
    wait "$WINEBED_EXEC_PID" || rc=$?
    WINEBED_EXEC_PID=""
    return "$rc"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    _winebed_main "$@"
    exit
fi
