#!/usr/bin/env bash
# What the library costs, measured: builds the library, the sample target and
# the benchmark programs, runs them in a private Wine bed (and the registry
# benchmark natively as well), and prints one table. With --write, the table
# also replaces bench/RESULTS.md.
#
#   bench/run.sh [--write] [BUILD_DIR]      (BUILD_DIR defaults to build/cross)
#
# Figures vary from machine to machine; compare rows with each other, not
# with another machine's table.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
write=""
build=${BUILD_ROOT:-$root/build}/cross
for a in "$@"; do
    case $a in
        --write) write=1 ;;
        -h | --help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "bench: unknown option $a" >&2; exit 2 ;;
        *) build=$(realpath -m "$a") ;;
    esac
done
bin=$build/bin
say() { printf 'bench: %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

# ---- build ------------------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
    say "configuring $build"
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null || die "configuring failed"
fi
say "building tovanahook.dll, its 64-bit twin and companions, and the sample targets"
cmake --build "$build" --target tovanahook tovana-target tovanahook-companion tovanahook_twin composited_bed -j8 \
    >"$build/bench-build.log" 2>&1 ||
    die "building failed (see $build/bench-build.log)"
flags=(-O2 -std=c++17 -Wall -Wextra)
say "building the benchmark programs"
i686-w64-mingw32-g++ "${flags[@]}" -I"$root/include" "$here/host_bench.cpp" -static -lgdi32 \
    -o "$bin/tovana-bench.exe" || die "building tovana-bench.exe failed"
i686-w64-mingw32-g++ "${flags[@]}" -I"$root/include" "$here/overlay_bench.cpp" -static -lgdi32 \
    -o "$bin/tovana-overlay-bench.exe" || die "building tovana-overlay-bench.exe failed"
i686-w64-mingw32-g++ "${flags[@]}" -I"$root/include" "$here/request_bench.cpp" -static \
    -o "$bin/tovana-request-bench.exe" || die "building tovana-request-bench.exe failed"
i686-w64-mingw32-g++ "${flags[@]}" -I"$root/capture" -I"$root/include" "$here/registry_bench.cpp" "$root/capture/registry.cpp" \
    "$root/capture/registry_win32.cpp" -static -o "$bin/tovana-registry-bench.exe" ||
    die "building tovana-registry-bench.exe failed"
# Both bitnesses from one source: each library's pass-through cost, and the
# way to a window of the other bitness through the companion.
for cxx in i686-w64-mingw32-g++:tovana-twin-bench.exe x86_64-w64-mingw32-g++:tovana-twin-bench64.exe; do
    "${cxx%%:*}" "${flags[@]}" -I"$root/include" "$here/twin_bench.cpp" -static -lgdi32 -o "$bin/${cxx#*:}" ||
        die "building ${cxx#*:} failed"
done
for cxx in i686-w64-mingw32-g++:tovana-route-bench.exe x86_64-w64-mingw32-g++:tovana-route-bench64.exe; do
    "${cxx%%:*}" "${flags[@]}" -I"$root/include" "$here/route_bench.cpp" -static -lgdi32 -o "$bin/${cxx#*:}" ||
        die "building ${cxx#*:} failed"
done
mkdir -p "$build/bench"
g++ "${flags[@]}" -I"$root/capture" -I"$root/include" "$here/registry_bench.cpp" "$root/capture/registry.cpp" -pthread \
    -o "$build/bench/registry-bench-native" || die "building the native registry benchmark failed"

# ---- run ---------------------------------------------------------------------------
rows=$(mktemp)
trap 'rm -f "$rows"; declare -F winebed_stop >/dev/null && winebed_stop' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
say "native registry benchmark"
"$build/bench/registry-bench-native" >>"$rows" || die "the native registry benchmark failed"

. "$root/tools/winebed.sh"
winebed_start "$build/bench-bed" || die "starting the Wine bed failed"
say "registry benchmark under Wine"
winebed_exec 300 "$bin/tovana-registry-bench.exe" >>"$rows" || die "tovana-registry-bench.exe failed"
say "message, paint and hook benchmarks under Wine (about 30 s)"
winebed_exec 300 "$bin/tovana-bench.exe" >>"$rows" || die "tovana-bench.exe failed"
say "the button on a composited desktop (the stand-in compositor library) under Wine (about 20 s)"
winebed_exec 300 "$bin/tovana-overlay-bench.exe" >>"$rows" || die "tovana-overlay-bench.exe failed"
say "repeated hook requests for one window under Wine (about 15 s)"
winebed_exec 300 "$bin/tovana-request-bench.exe" >>"$rows" || die "tovana-request-bench.exe failed"
say "both bitnesses: pass-through and the companion (about 30 s)"
winebed_exec 300 "$bin/tovana-twin-bench.exe" >>"$rows" || die "tovana-twin-bench.exe failed"
winebed_exec 300 "$bin/tovana-twin-bench64.exe" >>"$rows" || die "tovana-twin-bench64.exe failed"
say "the companion: first requests, racing first requests, round trips (about 2 min)"
winebed_exec 600 "$bin/tovana-route-bench.exe" >>"$rows" || die "tovana-route-bench.exe failed"
winebed_exec 600 "$bin/tovana-route-bench64.exe" >>"$rows" || die "tovana-route-bench64.exe failed"
winebed_stop

# ---- the table ---------------------------------------------------------------------------
# The library's own rows first, the registry last, native before Wine.
# Rows of tovana-bench.exe: what|base|measured|ratio|low|high|unit|note; the
# registry benchmark's: what|-|measured|note.
table=$(grep '^ROW|' "$rows" | awk -F'|' '
    function fmt(us) {
        if (us >= 1000) return sprintf("%.1f ms", us / 1000)
        if (us >= 10) return sprintf("%.1f µs", us)
        if (us >= 0.1) return sprintf("%.2f µs", us)
        return sprintf("%.1f ns", us * 1000)
    }
    function times(x) { return x >= 10 ? sprintf("%.0f×", x) : sprintf("%.2f×", x) }
    BEGIN {
        print "| Measurement | Without the library | With the library | Ratio (median) | Lowest–highest of the rounds | Note |"
        print "|---|---|---|---|---|---|"
    }
    {
        if (NF == 5) { base = $3; meas = $4; ratio = "-"; spread = "—"; note = $5 }
        else {
            base = $3; meas = $4; ratio = $5; note = $9
            spread = $8 == "x" ? times($6) " – " times($7) : fmt($6) " – " fmt($7)
        }
        line = "| " $2 " | " (base == "-" ? "—" : fmt(base)) " | " fmt(meas) " | " \
               (ratio == "-" ? "—" : times(ratio)) " | " spread " | " note " |"
        if ($2 ~ /^registry/) reg[++nr] = line; else print line
    }
    END { for (i = 1; i <= nr; i++) print reg[i] }')
printf '%s\n' "$table"

if [[ -n $write ]]; then
    cpu=$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)
    {
        echo "# Benchmark results"
        echo
        echo "Reproduce with \`bench/run.sh --write\` (builds what it needs into build/cross and runs in a"
        echo "private Xvfb and Wine prefix; under a minute on a warm machine). Measured $(date -u +%Y-%m-%d) on ${cpu:-an unknown CPU},"
        echo "$(nproc) cores, $(wine --version 2>/dev/null) on Xvfb. What a row compares runs interleaved in one program:"
        echo "15 rounds, each timing one block of every kind in turn; a ratio is taken within each round, the median"
        echo "of the rounds is reported with the lowest and highest. The reference subclass makes exactly the platform"
        echo "calls of the library's pass-through path with no library, so \"reference -> library\" is the library's own"
        echo "overhead. Under Wine every hook call is a round trip to the wine server, so the hook rows are dominated"
        echo "by the platform; the direct-call row is the library's own share of them."
        echo
        printf '%s\n' "$table"
    } >"$here/RESULTS.md"
    say "wrote $here/RESULTS.md"
fi
