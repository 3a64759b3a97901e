#!/usr/bin/env bash
# The main job in one command: build the library, its 64-bit twin and the
# sample programs, start a private display and Wine prefix, start the sample
# application twice side by side (tovana-target.exe, 32-bit, on the left;
# tovana-target64.exe, 64-bit, on the right), let the one reference host put
# the caption button on both windows (the 64-bit one through the companion),
# then use both buttons with real mouse and keyboard input and check every
# step: the notifications that reach the host, in order, and the buttons'
# colours on the screen. Screenshots of both windows go to build/demo/.
#
#   tools/demo.sh             everything on a private Xvfb; exits 0 only when
#                             the whole path worked
#   tools/demo.sh --display   on your own $DISPLAY: the windows stay open for
#                             you to click, the host logs until Ctrl+C
#
#   tools/demo.sh --composited
#                             the same on a desktop whose frames a compositor
#                             draws (the test bed's stand-in compositor
#                             library, tests/wine/dwm/): the buttons are
#                             small windows beside the caption buttons; the
#                             windows are also dragged by their title bars
#
# Options: --build-dir DIR (default build/cross), --no-setup (skip the package
# check and the build), --dpi N (the display scale: 96 = 100 %, 144 = 150 %),
# --lang CODE (the interface language: en, de, ja or zh-CN, on its own code
# page; screenshots then go to build/demo-CODE/), --western (with --lang: on
# a Western code page instead, build/demo-CODE-western/); env BUILD_ROOT
# moves build/ (as for tests/run-all.sh).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# BUILD_ROOT moves the build folders, as for tests/run-all.sh.
build_root=${BUILD_ROOT:-$root/build}
build=$build_root/cross
out=$build_root/demo
interactive=""
setup=1
dpi=""
composited=""
lang=""
western=""
while [[ $# -gt 0 ]]; do
    case $1 in
        --display) interactive=1 ;;
        --build-dir)
            [[ $# -ge 2 && -n $2 ]] || { echo "demo: --build-dir needs a folder" >&2; exit 2; }
            build=$(realpath -m "$2")
            shift
            ;;
        --no-setup) setup="" ;;
        --dpi) dpi=${2:?--dpi needs a number}; shift ;;
        --composited) composited=1 ;;
        --lang) lang=${2:?--lang needs a language code}; shift ;;
        --western) western=1 ;;
        -h | --help) sed -n '2,28p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done
# --dpi: checked here, set in the prefix once the bed runs.
if [[ -n $dpi ]] && ! { [[ $dpi =~ ^[0-9]+$ ]] && ((dpi >= 48 && dpi <= 480)); }; then
    echo "demo: --dpi wants a number from 48 to 480, not $dpi" >&2
    exit 2
fi
# --lang: Wine takes every program's interface language (and the resource
# loader's) from LC_MESSAGES and its ANSI code page from LC_CTYPE; the bed's
# server and every program started here inherit them.
if [[ -n $lang ]]; then
    case $lang in
        en) locale_name=en_US ;;
        de) locale_name=de_DE ;;
        ja) locale_name=ja_JP ;;
        zh-CN) locale_name=zh_CN ;;
        *) echo "demo: --lang wants en, de, ja or zh-CN, not $lang" >&2; exit 2 ;;
    esac
    unset LC_ALL LANGUAGE
    export LANG=$locale_name.UTF-8 LC_MESSAGES=$locale_name.UTF-8 LC_CTYPE=$locale_name.UTF-8
    out=$build_root/demo-$lang
    if [[ -n $western ]]; then
        export LC_CTYPE=en_US.UTF-8
        out=$out-western
    fi
elif [[ -n $western ]]; then
    echo "demo: --western goes with --lang" >&2
    exit 2
fi
bin=$build/bin
# The two sample windows: tag, program, title, position.
tags=(32 64)
declare -A program=([32]=tovana-target.exe [64]=tovana-target64.exe)
declare -A title=([32]="Tovana Sample" [64]="Tovana Sample 64")
declare -A at=([32]="40 40" [64]="600 40")
# --composited: each program runs from the folder that holds the stand-in
# compositor library of its bitness, which it loads before the platform's.
declare -A folder=([32]="" [64]="")
if [[ -n $composited ]]; then
    folder=([32]=composited32/ [64]=composited64/)
fi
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
    say "building tovanahook.dll, tovanahook64.dll with its companion, tovana-target.exe, tovana-target64.exe, tovana-host.exe"
    extra_targets=()
    [[ -n $composited ]] && extra_targets=(composited_bed)
    cmake --build "$build" --target tovanahook tovana-target tovana-host tovanahook_twin "${extra_targets[@]}" -j8 \
        >"$build/demo-build.log" 2>&1 ||
        { tail -20 "$build/demo-build.log" >&2; fail "building (see $build/demo-build.log)"; }
fi
if [[ -n $lang ]]; then
    for l in "$LC_MESSAGES" "$LC_CTYPE"; do
        locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf-\?8" || fail "the locale $l is missing (tools/install-deps.sh makes it)"
    done
    say "interface language $lang ($LC_MESSAGES), code page of $LC_CTYPE"
fi
for f in tovanahook.dll tovanahook64.dll tovanahook-companion64.exe tovana-target.exe tovana-target64.exe \
    tovana-host.exe; do
    [[ -f $bin/$f ]] || fail "$bin/$f is missing (run without --no-setup)"
done
if [[ -n $composited ]]; then
    for tag in "${tags[@]}"; do
        for f in "${folder[$tag]}dwmapi.dll" "${folder[$tag]}${program[$tag]}"; do
            [[ -f $bin/$f ]] || fail "$bin/$f is missing (run without --no-setup)"
        done
    done
fi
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
declare -A target_pid=()
host_pid=""
tail_pid=""

stop_host() {
    [[ -n $host_pid ]] || return 0
    # timeout hands the signal on; the host's console handler then unhooks.
    winebed_end_child "$host_pid" INT
    host_pid=""
}
cleanup() {
    trap - EXIT INT TERM
    stop_host
    local tag
    for tag in "${!target_pid[@]}"; do
        kill -TERM "${target_pid[$tag]}" 2>/dev/null && wait "${target_pid[$tag]}" 2>/dev/null
    done
    [[ -n $tail_pid ]] && kill -TERM "$tail_pid" 2>/dev/null && wait "$tail_pid" 2>/dev/null
    winebed_stop
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A prefix takes the font substitutes of the code page it is made under: each
# language and code page of --lang has a prefix of its own, made under it,
# as a system of that language and code page would be set up.
winebed_start "$build/demo-bed${lang:+-$lang}${western:+-western}" || fail "starting the Wine bed"
# ---- display scale (--dpi) ---------------------------------------------------
# Both programs read the scale when they start. The demo's prefix keeps the
# last one set, so every run sets its own: 96 DPI (100 %) without --dpi.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${dpi:-96}" /f >/dev/null 2>&1 ||
    fail "setting the display scale to ${dpi:-96} DPI"
[[ -n $dpi ]] && say "display scale: $dpi DPI ($((dpi * 100 / 96)) %)"
if [[ -n $composited ]]; then
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;dwmapi=n,b"
    say "composited desktop: the targets load the stand-in compositor library beside them"
fi
# scaled N: N pixels at 100 %, at the demo's scale.
scaled() { echo $((($1 * ${dpi:-96} + 48) / 96)); }
# button_crop TAG NAME: the right end of that window's title bar in the last
# screenshot, 200 pixels at 100 % and as much more as the scale adds, shown
# twice as large: the button and the system's buttons (docs/button-100.png
# and docs/button-150.png are these from runs without --dpi and with
# --dpi 144).
button_crop() {
    local width=$(((200 * ${dpi:-96} + 48) / 96))
    convert "$out/screen.png" -crop "${width}x${titlebar_h[$1]}+$((win_x[$1] + win_w[$1] - width))+${win_y[$1]}" \
        +repage -scale 200% "$out/$2.png" || fail "cropping $2.png"
    shots+=("$out/$2.png")
}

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
# is_colour TAG COLOUR: the button of that window shows that colour.
is_colour() { [[ $(colour_at "${sample_x[$1]}" "${sample_y[$1]}") == "$2" ]]; }
# shot NAME [X Y W H]: both windows, and the extra rectangle if given, with a
# margin around them.
shot() {
    local l=${win_x[32]} t=${win_y[32]} r=$((win_x[64] + win_w[64])) b=$((win_y[32] + win_h[32]))
    ((win_y[64] < t)) && t=${win_y[64]}
    ((win_y[64] + win_h[64] > b)) && b=$((win_y[64] + win_h[64]))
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
# titlebar TAG NAME: that window's title bar in the last screenshot, four
# times as large.
titlebar() {
    convert "$out/screen.png" -crop "${win_w[$1]}x${titlebar_h[$1]}+${win_x[$1]}+${win_y[$1]}" +repage -scale 400% \
        "$out/$2.png" || fail "cropping $2.png"
    shots+=("$out/$2.png")
}
shots=()
declare -A win_x=() win_y=() win_w=() win_h=() hwnd=()
declare -A face_x=() face_y=() arrow_x=() arrow_y=() sample_x=() sample_y=() button_bottom=() titlebar_h=()

# ---- the sample applications -------------------------------------------------
target_mapped() { xwininfo -display "$DISPLAY" -name "$1" 2>/dev/null | grep -q 'IsViewable'; }
for tag in "${tags[@]}"; do
    say "starting ${program[$tag]} (\"${title[$tag]}\") on $DISPLAY"
    # timeout puts each program in a process group of its own, so a Ctrl+C in
    # the terminal reaches this script only, which stops them in order.
    # shellcheck disable=SC2086  # at holds two numbers
    timeout -k 5 86400 wine "$bin/${folder[$tag]}${program[$tag]}" --title "${title[$tag]}" --at ${at[$tag]} \
        >"$out/target-$tag.log" 2>&1 </dev/null &
    target_pid[$tag]=$!
    wait_until 30 "ready line from ${program[$tag]}" grep -q '^ready' "$out/target-$tag.log"
    wait_until 10 "visible \"${title[$tag]}\" window" target_mapped "${title[$tag]}"
    geom=$(xwininfo -display "$DISPLAY" -name "${title[$tag]}")
    win_x[$tag]=$(sed -n 's/.*Absolute upper-left X: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$geom")
    win_y[$tag]=$(sed -n 's/.*Absolute upper-left Y: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$geom")
    win_w[$tag]=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$geom")
    win_h[$tag]=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$geom")
done

# ---- the host ------------------------------------------------------------------
start_host() {
    timeout -k 5 "$1" wine "$bin/tovana-host.exe" --title "${title[32]}" --title "${title[64]}" --print-geometry \
        "${@:2}" >"$out/host.log" 2>&1 </dev/null &
    host_pid=$!
    tail -n +1 -s 0.05 -f --pid="$host_pid" "$out/host.log" 2>/dev/null | sed -u 's/^/  host | /' &
    tail_pid=$!
}
# read_geometry TAG: the host's geometry line of that window.
read_geometry() {
    local tag=$1 line
    hwnd[$tag]=$(sed -n "s/^hooked \\(0x[0-9A-F]*\\) \"${title[$tag]}\".*/\\1/p" "$out/host.log")
    [[ -n ${hwnd[$tag]} ]] || return 1
    line=$(grep -m1 "^geometry hwnd=${hwnd[$tag]} " "$out/host.log") || return 1
    field() { sed -n "s/.* $1=\([-0-9,]*\).*/\1/p" <<<"$line"; }
    IFS=, read -r "face_x[$tag]" "face_y[$tag]" <<<"$(field face)"
    IFS=, read -r "arrow_x[$tag]" "arrow_y[$tag]" <<<"$(field arrow)"
    IFS=, read -r "sample_x[$tag]" "sample_y[$tag]" <<<"$(field sample)"
    button_bottom[$tag]=$(field button_bottom)
    titlebar_h[$tag]=$(field titlebar_height)
}
geometry_lines() { (($(grep -c '^geometry ' "$out/host.log") >= 2)); }

# --composited: the button is the overlay, an unnamed X window of the target
# as high as the button; the points to click and sample are taken from it
# (the host's geometry line gives the frame's button).
declare -A overlay_id=() ov_x=() ov_y=() ov_w=() ov_h=()
overlay_line() {
    xwininfo -display "$DISPLAY" -root -children 2>/dev/null |
        grep "(has no name): (\"${program[$1]}\"" | grep " [0-9]*x$(scaled 18)+" | head -1
}
overlay_shown() { [[ -n $(overlay_line "$1") ]]; }
read_overlay() {
    local tag=$1 line arrow_zone
    line=$(overlay_line "$tag")
    [[ -n $line ]] || return 1
    overlay_id[$tag]=$(awk '{print $1}' <<<"$line")
    read -r "ov_w[$tag]" "ov_h[$tag]" "ov_x[$tag]" "ov_y[$tag]" \
        <<<"$(sed -n 's/.* \([0-9]*\)x\([0-9]*\)+\([-0-9]*\)+\([-0-9]*\) .*/\1 \2 \3 \4/p' <<<"$line")"
    arrow_zone=$(scaled 20)
    local right=$((ov_x[$tag] + ov_w[$tag])) middle=$((ov_y[$tag] + ov_h[$tag] / 2))
    face_x[$tag]=$((right - arrow_zone - 16))
    face_y[$tag]=$middle
    arrow_x[$tag]=$((right - arrow_zone / 2))
    arrow_y[$tag]=$middle
    sample_x[$tag]=$((right - arrow_zone))
    sample_y[$tag]=$middle
    button_bottom[$tag]=$((ov_y[$tag] + ov_h[$tag]))
}
# read_window TAG: that window's place on the screen.
read_window() {
    local geom
    geom=$(xwininfo -display "$DISPLAY" -name "${title[$1]}")
    win_x[$1]=$(sed -n 's/.*Absolute upper-left X: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$geom")
    win_y[$1]=$(sed -n 's/.*Absolute upper-left Y: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$geom")
}

if [[ -n $interactive ]]; then
    start_host 86400
    wait_until 20 "hooks (see $out/host.log)" geometry_lines
    say "the buttons are on \"${title[32]}\" and \"${title[64]}\": click their faces and arrows; Ctrl+C stops the host"
    trap 'kill -INT "$host_pid" 2>/dev/null' INT
    while kill -0 "$host_pid" 2>/dev/null; do wait "$host_pid" 2>/dev/null; done
    host_pid=""
    say "host stopped; log in $out/host.log"
    exit 0
fi

painted() { [[ $(colour_at $((win_x[$1] + win_w[$1] / 2)) $((win_y[$1] + 8))) != none ]]; }
for tag in "${tags[@]}"; do
    wait_until 10 "painted title bar of \"${title[$tag]}\"" painted "$tag"
    [[ $(colour_at $((win_x[$tag] + win_w[$tag] - 80)) $((win_y[$tag] + 10))) != red ]] ||
        fail "the title bar of \"${title[$tag]}\" is red before the hook"
done
shot 1-before-hook

say "hooking \"${title[32]}\" (32-bit) and \"${title[64]}\" (64-bit) with one tovana-host.exe"
t0=$(now_ms)
start_host 150 --seconds 140
wait_until 20 "hooks (see $out/host.log)" geometry_lines
for tag in "${tags[@]}"; do
    read_geometry "$tag" || fail "cannot read the host's geometry line for \"${title[$tag]}\""
    if [[ -n $composited ]]; then
        wait_until 10 "the overlay of \"${title[$tag]}\"" overlay_shown "$tag"
        read_overlay "$tag"
        say "\"${title[$tag]}\": overlay ${ov_w[$tag]}x${ov_h[$tag]} at ${ov_x[$tag]},${ov_y[$tag]} (X window ${overlay_id[$tag]})"
    fi
    wait_until 10 "red button at ${sample_x[$tag]},${sample_y[$tag]}" is_colour "$tag" red
done
say "red (shared) buttons on both windows $(($(now_ms) - t0)) ms after starting the host"
shot 2-hooked-red
# The platform's own caption buttons draw their symbols (the bed gives Wine
# its symbol font): the close button shows an X, not the letter "r".
for tag in "${tags[@]}"; do
    verdict=$(python3 "$root/tools/caption_symbol.py" "$out/screen.png" "${win_x[$tag]}" "${win_y[$tag]}" \
        "${win_w[$tag]}" "${titlebar_h[$tag]}") ||
        fail "the close button of \"${title[$tag]}\" does not show its symbol ($verdict)"
done
say "the caption buttons of both windows show their symbols"
titlebar 32 titlebar-32-red-x4
titlebar 64 titlebar-64-red-x4
button_crop 64 button-red

# notified N: the host has logged at least N notifications.
notified() { (($(grep -c '^notification ' "$out/host.log") >= $1)); }
# The popup menu is an unnamed X window of the target that was not there.
menu_window() {
    xwininfo -display "$DISPLAY" -root -children 2>/dev/null |
        grep "(has no name): (\"${program[$1]}\"" | grep -v ' 1x1+' | { if [[ -n ${overlay_id[$1]-} ]]; then grep -v "^ *${overlay_id[$1]} "; else cat; fi; } | head -1
}
menu_open() { [[ -n $(menu_window "$1") ]]; }
menu_closed() { [[ -z $(menu_window "$1") ]]; }
notes=0

# The button's whole path on one window: the arrow's menu to stop sharing
# it (green), the face to share it again (red), the face of the shared
# window to stop the screen sharing (stays red).
# The caption in the active colour: the keys typed into a menu go to the
# active window's thread.
is_active() {
    local r g b
    # Right of the system-menu icon, above the title's letters: a wider button
    # (another language's caption) may cover the middle of the caption.
    read -r r g b <<<"$(pixel $((win_x[$1] + 30)) $((win_y[$1] + 5)))"
    [[ -n ${b-} ]] && ((b >= 200 && r <= 100))
}
use_button() {
    local tag=$1 name="${title[$1]}" menu menu_w menu_h menu_x menu_y
    say "$name: activating it with a click in its client area"
    xdotool mousemove $((win_x[$tag] + win_w[$tag] / 2)) $((win_y[$tag] + win_h[$tag] - 20)) click 1
    wait_until 10 "$name to become the active window" is_active "$tag"
    say "$name: clicking the arrow at ${arrow_x[$tag]},${arrow_y[$tag]}"
    xdotool mousemove "${arrow_x[$tag]}" "${arrow_y[$tag]}" click 1
    wait_until 10 "menu after the arrow click on $name" menu_open "$tag"
    menu=$(menu_window "$tag")
    read -r menu_w menu_h menu_x menu_y <<<"$(sed -n 's/.* \([0-9]*\)x\([0-9]*\)+\([-0-9]*\)+\([-0-9]*\) .*/\1 \2 \3 \4/p' <<<"$menu")"
    ((menu_y == button_bottom[$tag] + 1)) ||
        fail "$name: the menu opened at y=$menu_y, not just below the button ($((button_bottom[$tag] + 1)))"
    shot "3-$tag-menu-open" "$menu_x" "$menu_y" "$menu_w" "$menu_h"
    say "$name: choosing \"Stop Sharing this Window\" (Down Down Down Return)"
    xdotool key Down Down Down Return
    notes=$((notes + 1))
    wait_until 10 "NOTIFY_STOP_WINDOW from $name" notified "$notes"
    wait_until 5 "menu of $name to close" menu_closed "$tag"
    wait_until 10 "green button on $name after the menu command" is_colour "$tag" green
    shot "4-$tag-stopped-green"
    titlebar "$tag" "titlebar-$tag-green-x4"

    say "$name: clicking the face at ${face_x[$tag]},${face_y[$tag]}"
    xdotool mousemove "${face_x[$tag]}" "${face_y[$tag]}" click 1
    notes=$((notes + 1))
    wait_until 10 "NOTIFY_START_WINDOW from $name" notified "$notes"
    wait_until 10 "red button on $name after the face click" is_colour "$tag" red
    shot "5-$tag-started-red"

    # A second press a few pixels away, so that it is not taken for a double-click.
    say "$name: clicking the face of the shared window at $((face_x[$tag] - 12)),${face_y[$tag]}"
    xdotool mousemove "$((face_x[$tag] - 12))" "${face_y[$tag]}" click 1
    notes=$((notes + 1))
    wait_until 10 "NOTIFY_STOP_SHARING from $name" notified "$notes"
    [[ $(colour_at "${sample_x[$tag]}" "${sample_y[$tag]}") == red ]] ||
        fail "$name: the button changed colour on NOTIFY_STOP_SHARING"
}
use_button 32
use_button 64

# --composited: each window dragged by its title bar with the mouse; the
# overlay moves with it, in the window's own move.
if [[ -n $composited ]]; then
    for tag in "${tags[@]}"; do
        x0=${win_x[$tag]} y0=${win_y[$tag]} ox=${ov_x[$tag]} oy=${ov_y[$tag]}
        grab_x=$((win_x[$tag] + win_w[$tag] / 3)) grab_y=$((win_y[$tag] + titlebar_h[$tag] / 2))
        say "${title[$tag]}: dragging it by its title bar from $grab_x,$grab_y by 0,+360"
        xdotool mousemove "$grab_x" "$grab_y" mousedown 1
        for step in 60 120 180 240 300 360; do
            sleep 0.05
            xdotool mousemove "$grab_x" $((grab_y + step))
        done
        sleep 0.1
        xdotool mouseup 1
        moved() { read_window "$1" && ((win_y[$1] == $2 + 360)); }
        wait_until 10 "\"${title[$tag]}\" at its new place" moved "$tag" "$y0"
        overlay_moved() { read_overlay "$1" && ((ov_y[$1] == $2 + 360 && ov_x[$1] == $3)); }
        wait_until 10 "the overlay of \"${title[$tag]}\" beside its caption buttons again" overlay_moved "$tag" "$oy" "$ox"
        ((win_x[$tag] == x0)) || fail "${title[$tag]} moved sideways"
        wait_until 10 "red button on the moved ${title[$tag]}" is_colour "$tag" red
    done
    shot 7-moved
    titlebar 32 titlebar-32-moved-x4
    titlebar 64 titlebar-64-moved-x4
fi

# The Ctrl+C path of the host: its console handler ends the loop and it
# unhooks both windows before it exits.
say "stopping the host with Ctrl+C (SIGINT)"
kill -INT "$host_pid"
wait_until 20 "host to unhook and exit" bash -c "! kill -0 $host_pid 2>/dev/null"
wait "$host_pid"
rc=$?
host_pid=""
((rc == 0)) || fail "tovana-host.exe exited with $rc"
grep -q '^unhooked after 6 notifications' "$out/host.log" || fail "the host did not unhook cleanly"
not_red() { [[ $(colour_at "${sample_x[$1]}" "${sample_y[$1]}") != red ]]; }
for tag in "${tags[@]}"; do wait_until 10 "title bar of \"${title[$tag]}\" without the button" not_red "$tag"; done
if [[ -n $composited ]]; then
    for tag in "${tags[@]}"; do
        overlay_gone() { ! xwininfo -display "$DISPLAY" -root -children 2>/dev/null | grep -q "^ *${overlay_id[$1]} "; }
        wait_until 10 "the overlay of \"${title[$tag]}\" to go" overlay_gone "$tag"
    done
fi
shot 6-unhooked

expected=""
for tag in "${tags[@]}"; do
    expected+="NOTIFY_STOP_WINDOW ${hwnd[$tag]}
NOTIFY_START_WINDOW ${hwnd[$tag]}
NOTIFY_STOP_SHARING 0x00000000
"
done
expected=${expected%$'\n'}
got=$(sed -n 's/^notification \([A-Z_]*\) ([0-9]*) window \(0x[0-9A-F]*\).*/\1 \2/p' "$out/host.log")
if [[ $got != "$expected" ]]; then
    printf 'demo: expected notifications:\n%s\ndemo: got:\n%s\n' "$expected" "$got" >&2
    fail "the notifications differ"
fi
rm -f "$out/screen.png"
say "notifications in order, from the 32-bit and then the 64-bit window, all to the one host:"
say "  NOTIFY_STOP_WINDOW, NOTIFY_START_WINDOW, NOTIFY_STOP_SHARING (each window)"
say "button colours in order on each window: red, green, red"
say "screenshots in $out:"
for s in "${shots[@]}"; do printf '  %s\n' "$s"; done
say "PASSED"
