#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. Idempotent and
# non-interactive: packages already present are not fetched again.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# Both bitnesses: the library and its 64-bit twin, and a Wine that runs
# 32- and 64-bit programs side by side.
pkgs=(g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
      cmake make g++ libgtest-dev
      wine wine32:i386 wine64 xvfb xauth x11-utils xdotool imagemagick zip
      fonts-dejavu-core
      # Wine's own fonts: Marlett draws the caption buttons' symbols (tools/winebed.sh).
      fonts-wine
      # The SDK test links a host the way the platform's own toolchain does.
      clang lld llvm)
command -v python3 >/dev/null 2>&1 || pkgs+=(python3)
# The clang sanitizer and fuzzer builds of tests/native/run-sanitizers.sh.
[ "${1:-}" = "--fuzz" ] && pkgs+=(clang libclang-rt-14-dev)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done
[ ${#need[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
