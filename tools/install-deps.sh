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
      # The language tests: the locales their targets run under, and one
      # East Asian font (a single face with Japanese, Chinese and Korean
      # glyphs, which Wine finds through fontconfig by itself).
      locales fonts-droid-fallback
      # The SDK test links a host the way the platform's own toolchain does.
      clang lld llvm)
command -v python3 >/dev/null 2>&1 || pkgs+=(python3)
# The clang sanitizer and fuzzer builds of tests/native/run-sanitizers.sh.
[ "${1:-}" = "--fuzz" ] && pkgs+=(clang libclang-rt-14-dev)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Wine takes a process's interface language from LC_MESSAGES and its ANSI
# code page from LC_CTYPE, and only from a locale that the system has.
locales=(en_US de_DE ja_JP zh_CN)
make_locales() {
  local missing=() l
  for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "$l.utf-\?8" || missing+=("$l")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  for l in "${missing[@]}"; do
    if grep -q "^# *$l.UTF-8 UTF-8" /etc/locale.gen; then
      $SUDO sed -i "s/^# *\($l\.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen; then
      echo "$l.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen >/dev/null
}

if [ ${#need[@]} -eq 0 ]; then
  make_locales
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
make_locales
