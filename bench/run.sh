#!/usr/bin/env bash
# What the library costs, measured: builds the library, the sample target and
# the benchmark programs, runs them in a private Wine bed (and the registry
# benchmark natively as well), and prints one Markdown table, a row a line.
# With --write, the table also replaces bench/RESULTS.md (with this machine
# and the date) and the copy in README.md.
#
#   bench/run.sh [--write] [BUILD_DIR]      (BUILD_DIR defaults to build/cross)
#
# Every claim is a ratio measured in this run against its reference; the
# times printed beside it are this machine's, and vary from machine to
# machine.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
write=""
build=${BUILD_ROOT:-$root/build}/cross
for a in "$@"; do
    case $a in
        --write) write=1 ;;
        -h | --help) sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
# What the library costs a mostly idle target, against a stub hook library.
for cc in i686-w64-mingw32:tovana-idle-bench.exe:tovana-stub-hook.dll \
    x86_64-w64-mingw32:tovana-idle-bench64.exe:tovana-stub-hook64.dll; do
    IFS=: read -r prefix exe stub <<<"$cc"
    "$prefix-g++" "${flags[@]}" -I"$root/include" "$here/idle_bench.cpp" -static -lgdi32 -o "$bin/$exe" ||
        die "building $exe failed"
    "$prefix-gcc" -O2 -shared -Wl,--kill-at "$here/stub_hook.c" -o "$bin/$stub" || die "building $stub failed"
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
say "both bitnesses: a mostly idle target (about 80 s)"
winebed_exec 300 "$bin/tovana-idle-bench.exe" >>"$rows" || die "tovana-idle-bench.exe failed"
winebed_exec 300 "$bin/tovana-idle-bench64.exe" >>"$rows" || die "tovana-idle-bench64.exe failed"
winebed_stop

# ---- the table ---------------------------------------------------------------------------
# Every claim is a ratio taken in this one run against its reference; the
# times beside it are this machine's figures. The library's own rows first,
# the registry last, native before Wine. Rows (bench.h):
# what|base|measured|note (ratio = measured / base), or
# what|base|measured|ratio|low|high|x, us, n (a count) or r (base and measured are ratios)|note.
# Wine writes CRLF.
table=$(tr -d '\r' <"$rows" | grep '^ROW|' | awk -F'|' '
    function fmt(us) {
        if (us >= 1000) return sprintf("%.1f ms", us / 1000)
        if (us >= 10) return sprintf("%.1f µs", us)
        if (us >= 0.1) return sprintf("%.2f µs", us)
        return sprintf("%.1f ns", us * 1000)
    }
    function times(x) { return x >= 10 ? sprintf("%.0f×", x) : sprintf("%.2f×", x) }
    function cell(t) { gsub(/\|/, "\\|", t); gsub(/^ +| +$/, "", t); return t }
    BEGIN {
        print "| Measurement | Ratio (median) | Lowest–highest | This machine: reference → measured | Note |"
        print "|---|---|---|---|---|"
    }
    NF != 5 && NF != 9 { printf "bench: a row with %d fields: %s\n", NF, $0 > "/dev/stderr"; bad = 1; next }
    {
        base = $3; meas = $4
        if (NF == 5) {
            note = $5; spread = "—"
            ratio = base == "-" ? "—" : times(meas / base)
        } else {
            note = $9
            ratio = $5 == "-" ? "—" : times($5)
            spread = $8 == "x" ? times($6) " – " times($7) : fmt($6) " – " fmt($7)
        }
        figure = base == "-" ? fmt(meas) : fmt(base) " → " fmt(meas)
        if (NF == 9 && $8 == "n") { spread = "—"; figure = sprintf("%d", meas) }
        if (NF == 9 && $8 == "r") { spread = times($6) " – " times($7); figure = times(base) " → " times(meas) }
        line = "| " cell($2) " | " ratio " | " spread " | " figure " | " cell(note) " |"
        if ($2 ~ /^registry/) reg[++nr] = line; else print line
    }
    END { for (i = 1; i <= nr; i++) print reg[i]; exit bad }') || die "the benchmark programs wrote rows that cannot be read"
printf '%s\n' "$table"

if [[ -n $write ]]; then
    cpu=$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)
    mem=$(awk '/^MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo)
    machine="${cpu:-an unknown CPU}, $(nproc) cores, ${mem:-? GB}, Linux $(uname -r), $(wine --version 2>/dev/null) on Xvfb"
    when=$(date -u '+%Y-%m-%d %H:%M UTC')
    {
        echo "# Benchmark results"
        echo
        echo "Made by \`bash bench/run.sh --write\` on $when, on this machine: $machine."
        echo
        echo "Every claim is a ratio, measured in one run against its reference: what a row compares runs in"
        echo "one program, interleaved (15 rounds, each timing one block of every kind in turn, or runs of each"
        echo "kind one after the other); the ratio is taken within each round or run, and the median of them is"
        echo "given with the lowest and highest. The times are this machine's figures, not claims: they move with"
        echo "the machine and its load, the ratios much less. The reference subclass makes exactly the platform"
        echo "calls of the library's pass-through path with no library, so \"reference subclass -> the library\""
        echo "is the library's own overhead. Under Wine every hook call is a round trip to the wine server, so"
        echo "the hook rows are dominated by the platform; the direct-call row is the library's own share of them."
        echo "The rows named 32-bit and 64-bit come from one source built for each bitness (bench/twin_bench.cpp)."
        echo
        printf '%s\n' "$table"
    } >"$here/RESULTS.md"
    say "wrote $here/RESULTS.md"
    # README's copy of the table, between its markers.
    readme=$root/README.md
    if grep -q '^<!-- bench table: begin -->$' "$readme" && grep -q '^<!-- bench table: end -->$' "$readme"; then
        BENCH_TABLE=$table python3 - "$readme" "$when" "$machine" <<'PY'
import os
import sys
path, when, machine = sys.argv[1:4]
table = os.environ["BENCH_TABLE"].rstrip("\n")
text = open(path, encoding="utf-8").read()
begin, end = "<!-- bench table: begin -->\n", "<!-- bench table: end -->"
a = text.index(begin) + len(begin)
b = text.index(end)
block = f"Measured {when} on {machine}.\n\n{table}\n\n"
open(path, "w", encoding="utf-8").write(text[:a] + block + text[b:])
PY
        say "updated the table in $readme"
    fi
fi
