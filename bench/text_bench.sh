#!/usr/bin/env bash
# What drawing the button costs with its texts as wide-character text, against
# the library as it was before (the ANSI texts): builds both 32-bit libraries,
# runs tovana-text-bench.exe (bench/text_bench.cpp) with each in a private
# Wine bed, turn about, seven times per locale, and prints per locale the
# median µs of a drawing with each and the median of the seven ratios.
#
#   bench/text_bench.sh [--before REF] [BUILD_DIR]
#
# REF: the commit of the library before (default d7b2932, the last one with
# ANSI texts). BUILD_DIR defaults to build/text-bench.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
before=d7b2932
out=${BUILD_ROOT:-$root/build}/text-bench
while (($#)); do
    case $1 in
        --before) before=$2; shift 2 ;;
        -h | --help) sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "bench: unknown option $1" >&2; exit 2 ;;
        *) out=$(realpath -m "$1"); shift ;;
    esac
done
say() { printf 'bench: %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

library() {  # SOURCE_DIR BUILD_DIR
    cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DTOVANA_TWIN=OFF >"$2.log" 2>&1 && cmake --build "$2" --target tovanahook -j8 >>"$2.log" 2>&1
}

mkdir -p "$out/before-src" "$out/run/before" "$out/run/after" || exit 1
say "building the library of $before and of this tree"
rm -rf "$out/before-src" && mkdir -p "$out/before-src"
git -C "$root" archive "$before" | tar -x -C "$out/before-src" || die "no commit $before"
library "$out/before-src" "$out/before" || die "building the library of $before failed (see $out/before.log)"
library "$root" "$out/after" || die "building this tree's library failed (see $out/after.log)"
cp "$out/before/bin/tovanahook.dll" "$out/run/before/" && cp "$out/after/bin/tovanahook.dll" "$out/run/after/" || exit 1
i686-w64-mingw32-g++ -O2 -std=c++17 -Wall -Wextra -I"$root/include" "$here/text_bench.cpp" -static \
    -o "$out/run/tovana-text-bench.exe" || die "building tovana-text-bench.exe failed"

# shellcheck source-path=SCRIPTDIR/.. source=tools/winebed.sh
. "$root/tools/winebed.sh"
trap 'winebed_stop' EXIT
winebed_start "$out" || die "no Wine bed"

one() {  # MESSAGES CTYPE WHICH -> µs
    (cd "$out/run/$3" && env -u LC_ALL -u LANGUAGE LANG="$1" LC_MESSAGES="$1" LC_CTYPE="$2" \
        timeout -k 5 120 wine ../tovana-text-bench.exe tovanahook.dll </dev/null 2>/dev/null) |
        tr -d '\r' | sed -n 's/^US //p'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| Interface language, code page | ANSI texts (before) | wide texts | ratio (median of 7) | lowest–highest |\n'
printf '|---|---|---|---|---|\n'
for row in en_US:en_US:"English, 1252" ja_JP:ja_JP:"Japanese, 932" ja_JP:en_US:"Japanese, 1252" zh_CN:zh_CN:"Chinese, 936"; do
    IFS=: read -r m c label <<<"$row"
    b=() a=() r=()
    for i in 1 2 3 4 5 6 7; do
        if ((i % 2)); then
            x=$(one "$m.UTF-8" "$c.UTF-8" before); y=$(one "$m.UTF-8" "$c.UTF-8" after)
        else
            y=$(one "$m.UTF-8" "$c.UTF-8" after); x=$(one "$m.UTF-8" "$c.UTF-8" before)
        fi
        [[ -n $x && -n $y ]] || die "a run of $label gave no figure"
        b+=("$x") a+=("$y") r+=("$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.4f", y / x }')")
    done
    lo=$(printf '%s\n' "${r[@]}" | sort -g | head -n1) hi=$(printf '%s\n' "${r[@]}" | sort -g | tail -n1)
    printf '| %s | %s µs | %s µs | %s× | %s× – %s× |\n' "$label" "$(printf '%s\n' "${b[@]}" | median)" \
        "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${r[@]}" | median)" "$lo" "$hi"
done
