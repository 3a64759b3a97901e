#!/usr/bin/env bash
# The main job in one command: build the library and its two sample programs,
# start a private display and Wine prefix, start the sample application,
# let the reference host put the caption button on its window, then use the
# button with real mouse and keyboard input and check every step: the
# notifications that reach the host, in order, and the button's colour on the
# screen. Screenshots go to build/demo/.
#
#   tools/demo.sh             everything on a private Xvfb; exits 0 only when
#                             the whole path worked
#   tools/demo.sh --display   on your own $DISPLAY: the windows stay open for
#                             you to click, the host logs until Ctrl+C
#
# Options: --build-dir DIR (default build/cross), --no-setup (skip the package
# check and the build); env BUILD_ROOT moves build/ (as for tests/run-all.sh).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# BUILD_ROOT moves the build folders, as for tests/run-all.sh.
build_root=${BUILD_ROOT:-$root/build}
build=$build_root/cross
out=$build_root/demo
interactive=""
setup=1
while [[ $# -gt 0 ]]; do
    case $1 in
        --display) interactive=1 ;;
        --build-dir)
            [[ $# -ge 2 && -n $2 ]] || { echo "demo: --build-dir needs a folder" >&2; exit 2; }
            build=$(realpath -m "$2")
            shift
            ;;
        --no-setup) setup="" ;;
        -h | --help) sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done
bin=$build/bin
title="Tovana Sample"
user_display=${DISPLAY-}
if [[ -n $interactive && -z $user_display ]]; then
    echo "demo: --display shows the windows on your own X display, and \$DISPLAY is not set" >&2
    exit 2
fi

say() { printf 'demo: %s\n' "$*"; }
fail() {
    printf 'demo: FAILED: %s\n' "$*" >&2
    [[ -s $out/host.log ]] && printf 'demo: host log: %s\n' "$out/host.log" >&2
    exit 1
}
now_ms() { local t; t=$(date +%s%N); echo $((t / 1000000)); }

# wait_until SECONDS WHAT COMMAND...: polls COMMAND every 50 ms.
wait_until() {
    local limit=$1 what=$2 deadline
    shift 2
    deadline=$(($(now_ms) + limit * 1000))
    until "$@"; do
        (($(now_ms) < deadline)) || fail "no $what within $limit s"
        sleep 0.05
    done
}

# ---- set-up ---------------------------------------------------------------
if [[ -n $setup ]]; then
    say "checking the packages (tools/install-deps.sh)"
    bash "$root/tools/install-deps.sh" || fail "installing the packages"
    if [[ ! -f $build/CMakeCache.txt ]]; then
        say "configuring $build"
        cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
            -DCMAKE_BUILD_TYPE=Release >/dev/null || fail "configuring"
    fi
    say "building tovanahook.dll, tovana-target.exe, tovana-host.exe"
    cmake --build "$build" --target tovanahook tovana-target tovana-host -j8 >"$build/demo-build.log" 2>&1 ||
        { tail -20 "$build/demo-build.log" >&2; fail "building (see $build/demo-build.log)"; }
fi
for f in tovanahook.dll tovana-target.exe tovana-host.exe; do
    [[ -f $bin/$f ]] || fail "$bin/$f is missing (run without --no-setup)"
done
# Checked before anything starts: a display that cannot be opened would only
# show later as a window that never becomes visible.
if [[ -n $interactive ]] && ! xwininfo -display "$user_display" -root >/dev/null 2>&1; then
    fail "cannot open the X display \$DISPLAY=$user_display (--display shows the windows there)"
fi

# The bed is written by another part of the project; on a fresh checkout
# being assembled it may appear a little later.
for ((i = 0; i < 60; i++)); do
    [[ -f $root/tools/winebed.sh ]] && break
    ((i == 0)) && say "waiting for tools/winebed.sh"
    sleep 5
done
[[ -f $root/tools/winebed.sh ]] || fail "tools/winebed.sh does not exist"
# shellcheck source=winebed.sh
. "$root/tools/winebed.sh"

rm -rf "$out"
mkdir -p "$out"
target_pid=""
host_pid=""
tail_pid=""

stop_host() {
    [[ -n $host_pid ]] || return 0
    # timeout hands the signal on; the host's console handler then unhooks.
    kill -INT "$host_pid" 2>/dev/null
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "$host_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$host_pid" 2>/dev/null
    wait "$host_pid" 2>/dev/null
    host_pid=""
}
cleanup() {
    trap - EXIT INT TERM
    stop_host
    [[ -n $target_pid ]] && kill -TERM "$target_pid" 2>/dev/null && wait "$target_pid" 2>/dev/null
    [[ -n $tail_pid ]] && kill -TERM "$tail_pid" 2>/dev/null && wait "$tail_pid" 2>/dev/null
    winebed_stop
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

winebed_start "$build/demo-bed" || fail "starting the Wine bed"
if [[ -n $interactive ]]; then
    # The prefix stays private; only the programs move to the user's screen.
    # A fresh server makes Wine's desktop process start there too.
    export DISPLAY=$user_display
    winebed_reset || fail "restarting the bed's server"
fi

# ---- pixels ---------------------------------------------------------------
# "r g b" of one screen pixel.
pixel() {
    import -display "$DISPLAY" -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
# The button's fill: red for a shared window, green for one that is not.
colour_at() {
    local r g b
    read -r r g b <<<"$(pixel "$1" "$2")"
    [[ -n ${b-} ]] || { echo none; return; }
    if ((r >= 180 && g <= 130 && b <= 130)); then echo red
    elif ((g >= 140 && g - r >= 30 && g - b >= 20)); then echo green
    else echo "other($r,$g,$b)"; fi
}
is_colour() { [[ $(colour_at "$sample_x" "$sample_y") == "$1" ]]; }
# shot NAME [X Y W H]: the window, and the extra rectangle if given, with a
# margin around them.
shot() {
    local l=$win_x t=$win_y r=$((win_x + win_w)) b=$((win_y + win_h))
    if [[ $# -eq 5 ]]; then
        (($2 < l)) && l=$2
        (($3 < t)) && t=$3
        (($2 + $4 > r)) && r=$(($2 + $4))
        (($3 + $5 > b)) && b=$(($3 + $5))
    fi
    import -display "$DISPLAY" -window root "$out/screen.png" 2>/dev/null || fail "taking a screenshot"
    convert "$out/screen.png" -crop "$((r - l + 16))x$((b - t + 16))+$((l - 8))+$((t - 8))" +repage \
        "$out/$1.png" || fail "cropping $1.png"
    shots+=("$out/$1.png")
}
# titlebar NAME: the title bar of the last screenshot, four times as large.
titlebar() {
    convert "$out/screen.png" -crop "${win_w}x${titlebar_h}+${win_x}+${win_y}" +repage -scale 400% \
        "$out/$1.png" || fail "cropping $1.png"
    shots+=("$out/$1.png")
}
shots=()

# ---- the sample application -------------------------------------------------
say "starting tovana-target.exe on $DISPLAY"
# timeout puts each program in a process group of its own, so a Ctrl+C in
# the terminal reaches this script only, which stops them in order.
timeout -k 5 86400 wine "$bin/tovana-target.exe" >"$out/target.log" 2>&1 </dev/null &
target_pid=$!
wait_until 30 "ready line from tovana-target.exe" grep -q '^ready' "$out/target.log"
target_mapped() { xwininfo -display "$DISPLAY" -name "$title" 2>/dev/null | grep -q 'IsViewable'; }
wait_until 10 "visible \"$title\" window" target_mapped
geom=$(xwininfo -display "$DISPLAY" -name "$title")
win_x=$(sed -n 's/.*Absolute upper-left X: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$geom")
win_y=$(sed -n 's/.*Absolute upper-left Y: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$geom")
win_w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$geom")
win_h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$geom")

# ---- the host ------------------------------------------------------------------
start_host() {
    timeout -k 5 "$1" wine "$bin/tovana-host.exe" --title "$title" --print-geometry "${@:2}" \
        >"$out/host.log" 2>&1 </dev/null &
    host_pid=$!
    tail -n +1 -s 0.05 -f --pid="$host_pid" "$out/host.log" 2>/dev/null | sed -u 's/^/  host | /' &
    tail_pid=$!
}
read_geometry() {
    local line
    line=$(grep -m1 '^geometry ' "$out/host.log") || return 1
    field() { sed -n "s/.* $1=\([-0-9,]*\).*/\1/p" <<<"$line"; }
    IFS=, read -r face_x face_y <<<"$(field face)"
    IFS=, read -r arrow_x arrow_y <<<"$(field arrow)"
    IFS=, read -r sample_x sample_y <<<"$(field sample)"
    button_bottom=$(field button_bottom)
    titlebar_h=$(field titlebar_height)
    target_hwnd=$(sed -n 's/^hooked \(0x[0-9A-F]*\).*/\1/p' "$out/host.log")
}

if [[ -n $interactive ]]; then
    start_host 86400
    wait_until 15 "hook (see $out/host.log)" grep -q '^geometry ' "$out/host.log"
    say "the button is on \"$title\": click its face and its arrow; Ctrl+C stops the host"
    trap 'kill -INT "$host_pid" 2>/dev/null' INT
    while kill -0 "$host_pid" 2>/dev/null; do wait "$host_pid" 2>/dev/null; done
    host_pid=""
    say "host stopped; log in $out/host.log"
    exit 0
fi

wait_until 10 "painted title bar" test "$(colour_at $((win_x + win_w / 2)) $((win_y + 8)))" != none
shot 1-before-hook
[[ $(colour_at $((win_x + win_w - 80)) $((win_y + 10))) != red ]] || fail "the title bar is red before the hook"

say "hooking \"$title\" with tovana-host.exe"
t0=$(now_ms)
start_host 120 --seconds 100
wait_until 15 "hook (see $out/host.log)" grep -q '^geometry ' "$out/host.log"
read_geometry || fail "cannot read the host's geometry line"
wait_until 10 "red button at $sample_x,$sample_y" is_colour red
say "red (shared) button on the screen $(($(now_ms) - t0)) ms after starting the host"
shot 2-hooked-red
titlebar titlebar-red-x4

# notified N: the host has logged at least N notifications.
notified() { (($(grep -c '^notification ' "$out/host.log") >= $1)); }
# The popup menu is an unnamed X window of the target that was not there.
menu_window() {
    xwininfo -display "$DISPLAY" -root -children 2>/dev/null |
        grep '(has no name): ("tovana-target.exe"' | grep -v ' 1x1+' | head -1
}
menu_open() { [[ -n $(menu_window) ]]; }
menu_closed() { [[ -z $(menu_window) ]]; }

say "clicking the arrow at $arrow_x,$arrow_y"
xdotool mousemove "$arrow_x" "$arrow_y" click 1
wait_until 10 "menu after the arrow click" menu_open
menu=$(menu_window)
read -r menu_w menu_h menu_x menu_y <<<"$(sed -n 's/.* \([0-9]*\)x\([0-9]*\)+\([-0-9]*\)+\([-0-9]*\) .*/\1 \2 \3 \4/p' <<<"$menu")"
((menu_y == button_bottom + 1)) || fail "the menu opened at y=$menu_y, not just below the button ($((button_bottom + 1)))"
shot 3-menu-open "$menu_x" "$menu_y" "$menu_w" "$menu_h"
say "choosing \"Stop Sharing this Window\" (Down Down Down Return)"
xdotool key Down Down Down Return
wait_until 10 "NOTIFY_STOP_WINDOW" notified 1
wait_until 5 "menu to close" menu_closed
wait_until 10 "green button after the menu command" is_colour green
shot 4-stopped-green
titlebar titlebar-green-x4

say "clicking the face at $face_x,$face_y"
xdotool mousemove "$face_x" "$face_y" click 1
wait_until 10 "NOTIFY_START_WINDOW" notified 2
wait_until 10 "red button after the face click" is_colour red
shot 5-started-red

# A second press a few pixels away, so that it is not taken for a double-click.
say "clicking the face of the shared window at $((face_x - 12)),$face_y"
xdotool mousemove "$((face_x - 12))" "$face_y" click 1
wait_until 10 "NOTIFY_STOP_SHARING" notified 3
[[ $(colour_at "$sample_x" "$sample_y") == red ]] || fail "the button changed colour on NOTIFY_STOP_SHARING"

# The Ctrl+C path of the host: its console handler ends the loop and it
# unhooks before it exits.
say "stopping the host with Ctrl+C (SIGINT)"
kill -INT "$host_pid"
wait_until 15 "host to unhook and exit" bash -c "! kill -0 $host_pid 2>/dev/null"
wait "$host_pid"
rc=$?
host_pid=""
((rc == 0)) || fail "tovana-host.exe exited with $rc"
grep -q '^unhooked after 3 notifications' "$out/host.log" || fail "the host did not unhook cleanly"
not_red() { [[ $(colour_at "$sample_x" "$sample_y") != red ]]; }
wait_until 10 "title bar without the button" not_red
shot 6-unhooked

expected="NOTIFY_STOP_WINDOW $target_hwnd
NOTIFY_START_WINDOW $target_hwnd
NOTIFY_STOP_SHARING 0x00000000"
got=$(sed -n 's/^notification \([A-Z_]*\) ([0-9]*) window \(0x[0-9A-F]*\).*/\1 \2/p' "$out/host.log")
if [[ $got != "$expected" ]]; then
    printf 'demo: expected notifications:\n%s\ndemo: got:\n%s\n' "$expected" "$got" >&2
    fail "the notifications differ"
fi
rm -f "$out/screen.png"
say "notifications in order: NOTIFY_STOP_WINDOW, NOTIFY_START_WINDOW, NOTIFY_STOP_SHARING"
say "button colours in order: red, green, red"
say "screenshots in $out:"
for s in "${shots[@]}"; do printf '  %s\n' "$s"; done
say "PASSED"
