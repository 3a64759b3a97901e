#!/usr/bin/env bash
# Try it by hand: the sample application twice, tovana-target.exe (32-bit,
# "Tovana Sample") and tovana-target64.exe (64-bit, "Tovana Sample 64"), and
# the 32-bit reference host, which puts the button on both (the 64-bit one
# through the companion), under Wine on your own X display. Click the faces
# and the arrows: the host prints each notification as it arrives. Ctrl+C
# ends the host, which unhooks both windows, and then the windows.
#
#   bash tools/try.sh [--no-setup] [--dpi N] [--build-dir DIR]
#
# On a fresh Debian machine it first installs the packages and builds (skip
# both with --no-setup), and it runs Wine in a private prefix under build/
# with the settings that the title bar needs:
#   - Decorated=N and Managed=N (HKCU\Software\Wine\X11 Driver): Wine draws
#     the frames and captions itself. Otherwise a window manager or nothing
#     draws them, outside the window: the button, which is drawn into the
#     window's title bar, does not show and cannot be clicked.
#   - Wine's symbol font Marlett in the prefix's Fonts folder, so that the
#     minimise, maximise and close buttons show their symbols, not letters.
#   - a 64-bit prefix (WINEARCH=win64), in which 32- and 64-bit programs run
#     side by side; both are started with plain `wine` (Debian has no wine64
#     on the PATH).
# Without an X display, `bash tools/demo.sh` does the same on a private Xvfb,
# clicks for you and writes screenshots.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for a in "$@"; do
    case $a in
        -h | --help) sed -n '2,26p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --display) echo "try: --display is what try does; leave it out" >&2; exit 2 ;;
    esac
done
if [[ -z ${DISPLAY-} ]]; then
    echo "try: the windows open on your X display, and \$DISPLAY is not set" >&2
    echo "try: without a display, 'bash tools/demo.sh' runs the same on a private Xvfb and clicks for you" >&2
    exit 2
fi
exec bash "$root/tools/demo.sh" --display "$@"
