#!/usr/bin/env bash
# The SDK as a host developer receives it: install the package into a fresh
# prefix, build programs against that prefix only, and run them under Wine.
#
#   tests/sdk/run.sh BUILD_DIR
#
# BUILD_DIR is a configured cross build whose top-level CMakeLists.txt
# includes cmake/package.cmake. Prints one `PASS name` or `FAIL name: why`
# line per case (`SKIP name: why` when a tool is missing) and exits 0 only
# when nothing failed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${1:?usage: tests/sdk/run.sh BUILD_DIR}")
cxx=i686-w64-mingw32-g++
objdump=i686-w64-mingw32-objdump
failures=0
work=""
target_pid=""
target64_pid=""

pass() { printf 'PASS %s\n' "$1"; }
fail() { printf 'FAIL %s: %s\n' "$1" "$2"; failures=$((failures + 1)); }
skip() { printf 'SKIP %s: %s\n' "$1" "$2"; }
now_ms() { local t; t=$(date +%s%N); echo $((t / 1000000)); }

cleanup() {
    trap - EXIT INT TERM
    [[ -n $target_pid ]] && kill -TERM "$target_pid" 2>/dev/null && wait "$target_pid" 2>/dev/null
    [[ -n $target64_pid ]] && kill -TERM "$target64_pid" 2>/dev/null && wait "$target64_pid" 2>/dev/null
    declare -F winebed_stop >/dev/null && winebed_stop
    [[ -n $work ]] && rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- the package --------------------------------------------------------
if [[ ! -d $build/CMakeFiles/tovanahook_sdk.dir ]]; then
    fail sdk_package_target "$build has no tovanahook_sdk target: the top-level CMakeLists.txt must include(cmake/package.cmake)"
    exit 1
fi
twin=""
grep -q '^TOVANA_TWIN:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && twin=tovanahook_twin
if ! out=$(cmake --build "$build" --target tovanahook tovanahook_sdk tovana-target tovanahook-companion $twin -j8 2>&1); then
    fail sdk_package_builds "$(tail -5 <<<"$out" | tr '\n' ' ')"
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tovana-sdk.XXXXXX")
prefix=$work/sdk
if ! out=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
    fail sdk_install "$(tail -5 <<<"$out" | tr '\n' ' ')"
    exit 1
fi
missing=""
for f in include/tovanahook.h include/tovanahook_companion.h bin/tovanahook.dll bin/tovanahook-companion32.exe \
    lib/tovanahook.def lib/libtovanahook.dll.a lib/tovanahook.lib \
    docs/INTEGRATION.md samples/host.cpp samples/target.cpp samples/sample_protocol.h; do
    [[ -s $prefix/$f ]] || missing+=" $f"
done
# Both bitnesses: the twin, the companion that serves 64-bit windows, and the
# twin's import libraries.
if [[ -n $twin ]]; then
    for f in bin/tovanahook64.dll bin/tovanahook-companion64.exe lib/tovanahook64.def lib/libtovanahook64.dll.a \
        lib/tovanahook64.lib; do
        [[ -s $prefix/$f ]] || missing+=" $f"
    done
fi
[[ -z $missing ]] && pass sdk_install_layout || fail sdk_install_layout "missing:$missing"

# The names the import libraries hand to the loader, against the DLL's
# export table: every export, by the name the DLL really has.
exports=$($objdump -p "$prefix/bin/tovanahook.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
[[ $(wc -l <<<"$exports") -eq 10 ]] || fail sdk_dll_exports "expected 10 exports, found: $(echo $exports)"

# imports_of EXE [DLL [OBJDUMP]]: the names EXE imports from DLL
# (tovanahook.dll), sorted.
imports_of() {
    ${3:-$objdump} -p "$1" | awk -v dll="${2:-tovanahook.dll}" '$0 ~ "DLL Name: " dll "$" {on = 1; next} /DLL Name:/ {on = 0}
        on && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}' | sort
}

# ---- programs built against the prefix only ----------------------------
inc=(-I"$prefix/include")
libs=(-L"$prefix/lib" -ltovanahook)
if out=$($cxx -O2 -Wall -Wextra "${inc[@]}" "$prefix/samples/host.cpp" "${libs[@]}" -static \
    -o "$prefix/bin/tovana-host.exe" 2>&1); then
    pass sdk_build_reference_host
else
    fail sdk_build_reference_host "$(head -5 <<<"$out" | tr '\n' ' ')"
fi

# --disable-stdcall-fixup: the hook procedures must bind by their exact
# decorated names, not by the linker guessing. The import library is named
# by its path: with -static, -ltovanahook would find tovanahook.lib instead.
client=$prefix/bin/sdk_client.exe
if out=$($cxx -O2 -Wall -Wextra "${inc[@]}" -I"$root/tests/wine" "$here/sdk_client.cpp" \
    "$prefix/lib/libtovanahook.dll.a" -Wl,--disable-stdcall-fixup -static -o "$client" 2>&1); then
    if [[ $(imports_of "$client") == "$exports" ]]; then
        pass sdk_link_gnu_import_library
    else
        fail sdk_link_gnu_import_library "imports $(imports_of "$client" | tr '\n' ' ') instead of $(echo $exports)"
    fi
else
    fail sdk_link_gnu_import_library "$(grep -m3 -E 'undefined|error' <<<"$out" | tr '\n' ' ')"
    client=""
fi

# The same client for 64 bits, against the twin's import library.
client64=""
if [[ -n $twin ]]; then
    objdump64=x86_64-w64-mingw32-objdump
    exports64=$($objdump64 -p "$prefix/bin/tovanahook64.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
    client64=$prefix/bin/sdk_client64.exe
    if out=$(x86_64-w64-mingw32-g++ -O2 -Wall -Wextra "${inc[@]}" -I"$root/tests/wine" "$here/sdk_client.cpp" \
        "$prefix/lib/libtovanahook64.dll.a" -static -o "$client64" 2>&1); then
        if [[ $(imports_of "$client64" tovanahook64.dll "$objdump64") == "$exports64" ]]; then
            pass sdk_link_gnu_import_library_64
        else
            fail sdk_link_gnu_import_library_64 \
                "imports $(imports_of "$client64" tovanahook64.dll "$objdump64" | tr '\n' ' ') instead of $(echo $exports64)"
        fi
    else
        fail sdk_link_gnu_import_library_64 "$(grep -m3 -E 'undefined|error' <<<"$out" | tr '\n' ' ')"
        client64=""
    fi
fi

msvc=$prefix/bin/msvc_client.exe
if command -v clang >/dev/null && command -v lld-link >/dev/null && command -v llvm-readobj >/dev/null; then
    # No /safeseh:no: the .lib must be accepted under the platform linker's
    # default for 32-bit images.
    if out=$(clang --target=i686-pc-windows-msvc -O1 -c "$here/msvc_client.c" -o "$work/msvc_client.obj" 2>&1 &&
        lld-link /nologo /machine:x86 /entry:start /subsystem:console /nodefaultlib \
            /out:"$msvc" "$work/msvc_client.obj" "$prefix/lib/tovanahook.lib" 2>&1); then
        got=$(llvm-readobj --coff-imports "$msvc" | sed -n 's/^\s*Symbol: \(\S*\) .*/\1/p' | sort)
        if [[ $got == "$exports" ]]; then
            pass sdk_link_platform_import_library
        else
            fail sdk_link_platform_import_library "imports $(echo $got) instead of $(echo $exports)"
        fi
    else
        fail sdk_link_platform_import_library "$(head -3 <<<"$out" | tr '\n' ' ')"
        msvc=""
    fi
else
    skip sdk_link_platform_import_library "clang, lld-link or llvm-readobj not installed"
    msvc=""
fi

# ---- under Wine -------------------------------------------------------------
. "$root/tools/winebed.sh"
winebed_start "$build" 2>"$work/bed.log" || { fail sdk_wine_bed "$(tail -3 "$work/bed.log" | tr '\n' ' ')"; exit 1; }

if [[ -n $client ]]; then
    # Its own PASS/FAIL lines, one per case.
    winebed_exec --log "$work/client.log" 60 "$client" >/dev/null
    rc=$?
    sed -n 's/^\(PASS\|FAIL\) /\1 sdk_client./p; /^  /p' "$work/client.log"
    if ((rc != 0)); then
        grep -q '^FAIL ' "$work/client.log" || fail sdk_client "exited with $rc: $(tail -3 "$work/client.log" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
fi

if [[ -n $client64 ]]; then
    winebed_exec --log "$work/client64.log" 60 "$client64" >/dev/null
    rc=$?
    sed -n 's/^\(PASS\|FAIL\) /\1 sdk_client64./p; /^  /p' "$work/client64.log"
    if ((rc != 0)); then
        grep -q '^FAIL ' "$work/client64.log" ||
            fail sdk_client64 "exited with $rc: $(tail -3 "$work/client64.log" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
fi

if [[ -n $msvc ]]; then
    winebed_exec 30 "$msvc" >"$work/msvc.log" 2>&1
    rc=$?
    ((rc == 0)) && pass sdk_platform_client_calls_every_export ||
        fail sdk_platform_client_calls_every_export "exit code $rc (bit mask of the calls that answered wrongly)"
fi

host=$prefix/bin/tovana-host.exe
# expect_host WANT_EXIT TEXT ARGS...: runs the installed host, and adds to
# $bad unless it exits with WANT_EXIT and prints TEXT.
expect_host() {
    local want=$1 text=$2 rc
    shift 2
    winebed_exec 30 "$host" "$@" >"$work/host.log" 2>&1
    rc=$?
    if ((rc != want)) || ! grep -q -- "$text" "$work/host.log"; then
        bad+=" [$*: exit $rc, wanted $want and \"$text\"]"
    fi
}
if [[ -f $host ]]; then
    # The exit codes and messages a user meets first.
    bad=""
    expect_host 0 "usage:" --help
    expect_host 2 "unknown option" --no-such-option
    expect_host 2 "exactly one of"
    expect_host 2 "takes on, off or paused" --title x --state maybe
    expect_host 4 "no top-level window titled" --title "No Such Window Here"
    expect_host 4 "names no window" --hwnd 0x7FFF0
    [[ -z $bad ]] && pass sdk_host_reports_bad_input || fail sdk_host_reports_bad_input "$bad"

    # The installed host hooks a real target through the installed DLL.
    timeout -k 5 60 wine "$build/bin/tovana-target.exe" >"$work/target.log" 2>&1 </dev/null &
    target_pid=$!
    deadline=$(($(now_ms) + 20000))
    until grep -q '^ready' "$work/target.log" || (($(now_ms) > deadline)); do sleep 0.05; done
    if grep -q '^ready' "$work/target.log"; then
        bad=""
        expect_host 3 "cannot load" --title "Tovana Sample" --dll "Z:${prefix//\//\\}\\lib\\tovanahook.def"
        expect_host 3 "has no export TovanaGetButtonStateInfo" --title "Tovana Sample" --dll user32.dll
        [[ -z $bad ]] && pass sdk_host_rejects_wrong_library || fail sdk_host_rejects_wrong_library "$bad"
        bad=""
        expect_host 0 "^unhooked" --title "Tovana Sample" --seconds 1
        grep -q '^hooked 0x' "$work/host.log" || bad+=" [no hooked line: $(tr '\n' ' ' <"$work/host.log")]"
        [[ -z $bad ]] && pass sdk_host_hooks_target || fail sdk_host_hooks_target "$bad"
    else
        fail sdk_host_rejects_wrong_library "tovana-target.exe did not start"
        fail sdk_host_hooks_target "tovana-target.exe did not start"
    fi
    # And a 64-bit one, through the installed companion and twin.
    if [[ -n $twin ]]; then
        timeout -k 5 60 wine "$build/bin/tovana-target64.exe" --title "Tovana Sample 64" --at 600 40 \
            >"$work/target64.log" 2>&1 </dev/null &
        target64_pid=$!
        deadline=$(($(now_ms) + 20000))
        until grep -q '^ready' "$work/target64.log" || (($(now_ms) > deadline)); do sleep 0.05; done
        bad=""
        expect_host 0 "^unhooked" --title "Tovana Sample 64" --seconds 1
        grep -q '^hooked 0x' "$work/host.log" || bad+=" [no hooked line: $(tr '\n' ' ' <"$work/host.log")]"
        [[ -z $bad ]] && pass sdk_host_hooks_64_bit_target || fail sdk_host_hooks_64_bit_target "$bad"
        kill -TERM "$target64_pid" 2>/dev/null && wait "$target64_pid" 2>/dev/null
        target64_pid=""
    fi
fi

exit $((failures > 0))
