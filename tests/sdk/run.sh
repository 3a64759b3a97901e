#!/usr/bin/env bash
# The SDK as a host developer receives it: install the package into a fresh
# prefix and pack the ZIP, build programs against them only (through each
# import library, through the CMake package, and the samples with the guide's
# own commands), and run them under Wine.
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
cc=i686-w64-mingw32-gcc
cxx=i686-w64-mingw32-g++
objdump=i686-w64-mingw32-objdump
failures=0
work=""
target_pid=""
host_pid=""

pass() { printf 'PASS %s\n' "$1"; }
fail() { printf 'FAIL %s: %s\n' "$1" "$2"; failures=$((failures + 1)); }
skip() { printf 'SKIP %s: %s\n' "$1" "$2"; }
now_ms() { local t; t=$(date +%s%N); echo $((t / 1000000)); }
one_line() { tr '\n' ' ' | cut -c1-400; }

stop_pid() {
    [[ -n $1 ]] || return 0
    kill -TERM "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    trap - EXIT INT TERM
    stop_pid "$host_pid"
    stop_pid "$target_pid"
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
# Both bitnesses when the build makes the twin.
twin=""
grep -q '^TOVANA_TWIN:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && twin=tovanahook_twin
if ! out=$(cmake --build "$build" --target tovanahook tovanahook_sdk tovana-target tovana-sample-target tovana-host \
    tovanahook-companion $twin -j8 2>&1); then
    fail sdk_package_builds "$(tail -5 <<<"$out" | one_line)"
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tovana-sdk.XXXXXX")
prefix=$work/sdk
if ! out=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
    fail sdk_install "$(tail -5 <<<"$out" | one_line)"
    exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
layout=(include/tovanahook.h include/tovanahook_helpers.h bin/tovanahook.dll bin/tovana-host.exe
    bin/tovana-target.exe lib/tovanahook.def lib/libtovanahook.dll.a lib/tovanahook.lib
    lib/cmake/tovanahook/tovanahookConfig.cmake lib/cmake/tovanahook/tovanahookConfigVersion.cmake
    docs/INTEGRATION.md samples/host.cpp samples/target.cpp samples/sample_protocol.h samples/ime_off.c
    include/tovanahook_companion.h bin/tovanahook-companion32.exe)
# Both bitnesses: the twin, the companion that serves 64-bit windows, and the
# twin's import libraries.
[[ -n $twin ]] && layout+=(bin/tovanahook64.dll bin/tovanahook-companion64.exe lib/tovanahook64.def
    lib/libtovanahook64.dll.a lib/tovanahook64.lib)
missing=""
for f in "${layout[@]}"; do
    [[ -s $prefix/$f ]] || missing+=" $f"
done
[[ -z $missing ]] && pass sdk_install_layout || fail sdk_install_layout "missing:$missing"

# The ZIP: named by the project's version, holding what the install holds.
zip=""
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    fail sdk_zip "the project has no VERSION (found '$version')"
elif ! out=$(cd "$build" && cpack -G ZIP -B "$work/zip" 2>&1); then
    fail sdk_zip "$(tail -5 <<<"$out" | one_line)"
else
    zip=$work/zip/tovanahook-sdk-$version-win32.zip
    unpacked=$work/unzip/tovanahook-sdk-$version-win32
    mkdir -p "$work/unzip"
    if [[ ! -f $zip ]]; then
        fail sdk_zip "no $(basename "$zip") among: $(ls "$work/zip" | one_line)"
        zip=""
    elif ! (cd "$work/unzip" && cmake -E tar xf "$zip"); then
        fail sdk_zip "cannot unpack $zip"
        zip=""
    else
        missing=""
        for f in "${layout[@]}"; do
            cmp -s "$prefix/$f" "$unpacked/$f" || missing+=" $f"
        done
        [[ -z $missing ]] && pass sdk_zip_holds_the_install || fail sdk_zip_holds_the_install "differs:$missing"
    fi
fi

# What hosts receive holds no probe of the library's internals, and the
# sample application's source says what it links.
bad=""
if grep -l -E 'POOL_BLOCK|4036|HeapWalk' "$prefix"/include/* "$prefix"/samples/* >"$work/probes" 2>/dev/null; then
    bad+=" [test probe in: $(one_line <"$work/probes")]"
fi
grep -q -- '-limm32' "$prefix/samples/target.cpp" || bad+=" [samples/target.cpp does not say it links imm32]"
[[ -z $bad ]] && pass sdk_ships_no_test_probe || fail sdk_ships_no_test_probe "$bad"

# ---- the guide is the code that is tested ------------------------------------
# block_after MARKER FILE: the fenced code block that follows the line MARKER.
block_after() {
    awk -v m="$1" '$0 == m {found = 1; next} found && /^```/ {if (inside) exit; inside = 1; next} inside {print}' "$2"
}
guide=$prefix/docs/INTEGRATION.md
bad=""
if ! diff <(block_after '<!-- samples/ime_off.c -->' "$guide") "$prefix/samples/ime_off.c" >"$work/diff"; then
    bad+=" [IME code differs from samples/ime_off.c: $(head -6 "$work/diff" | one_line)]"
fi
if ! diff <(block_after '<!-- tests/sdk/cmake_host/CMakeLists.txt -->' "$guide") \
    <(sed -n '/^# guide: begin$/,/^# guide: end$/p' "$here/cmake_host/CMakeLists.txt" | sed '1d;$d') >"$work/diff"; then
    bad+=" [CMake code differs from tests/sdk/cmake_host/CMakeLists.txt: $(head -6 "$work/diff" | one_line)]"
fi
[[ -n $(block_after '<!-- commands: build the samples -->' "$guide") ]] || bad+=" [no block of commands to build the samples]"
grep -q "tovanahook-sdk-$version-win32/" "$guide" || bad+=" [the guide does not name the ZIP's folder of version $version]"
for line in 'bin/tovana-target.exe &' 'bin/tovana-host.exe --title "Tovana Sample"'; do
    grep -qF -- "$line" "$guide" || bad+=" [no '$line' in Trying it]"
done
[[ -z $bad ]] && pass sdk_guide_code_is_the_tested_code || fail sdk_guide_code_is_the_tested_code "$bad"

# The recipe for a platform-linker import library: the same in the library's
# definition file and the SDK's, and it makes a .lib that links under /SAFESEH
# (checked below with the platform-convention client).
recipe() { sed -n 's/^;[[:space:]]*\(i686-w64-mingw32-\(dlltool\|objcopy\) .*\)$/\1/p' "$1"; }
if [[ $(recipe "$root/host/tovanahook.def") != "$(recipe "$prefix/lib/tovanahook.def")" ]] ||
    [[ -z $(recipe "$prefix/lib/tovanahook.def") ]]; then
    fail sdk_def_recipe_agrees "host/tovanahook.def and lib/tovanahook.def give different commands"
else
    pass sdk_def_recipe_agrees
fi
mkdir -p "$work/recipe"
cp "$prefix/lib/tovanahook.def" "$work/recipe/"
recipe_ok=1
while read -r cmd; do
    (cd "$work/recipe" && eval "$cmd") >"$work/recipe.log" 2>&1 || {
        fail sdk_def_recipe_runs "'$cmd': $(one_line <"$work/recipe.log")"
        recipe_ok=""
    }
done < <(recipe "$prefix/lib/tovanahook.def")
[[ -n $recipe_ok && -s $work/recipe/tovanahook.lib ]] || recipe_ok=""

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
if out=$($cxx -O2 -Wall -Wextra "${inc[@]}" "$prefix/samples/host.cpp" -static \
    -o "$work/tovana-host-rebuilt.exe" 2>&1); then
    pass sdk_build_reference_host
else
    fail sdk_build_reference_host "$(head -5 <<<"$out" | one_line)"
fi

# --disable-stdcall-fixup: the hook procedures must bind by their exact
# decorated names, not by the linker guessing. The import library is named
# by its path: with -static, -ltovanahook would find tovanahook.lib instead.
client=$prefix/bin/sdk_client.exe
if out=$($cxx -O2 -Wall -Wextra "${inc[@]}" -I"$root/tests/wine" "$here/sdk_client.cpp" \
    "$prefix/lib/libtovanahook.dll.a" -Wl,--disable-stdcall-fixup -static -o "$client" 2>&1); then
    [[ $(imports_of "$client") == "$exports" ]] && pass sdk_link_gnu_import_library_cxx ||
        fail sdk_link_gnu_import_library_cxx "imports $(imports_of "$client" | one_line) instead of $(echo $exports)"
else
    fail sdk_link_gnu_import_library_cxx "$(grep -m3 -E 'undefined|error' <<<"$out" | one_line)"
    client=""
fi

# The same C++ client for 64 bits, against the twin's import library.
client64=""
if [[ -n $twin ]]; then
    objdump64=x86_64-w64-mingw32-objdump
    exports64=$($objdump64 -p "$prefix/bin/tovanahook64.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
    client64=$prefix/bin/sdk_client64.exe
    if out=$(x86_64-w64-mingw32-g++ -O2 -Wall -Wextra "${inc[@]}" -I"$root/tests/wine" "$here/sdk_client.cpp" \
        "$prefix/lib/libtovanahook64.dll.a" -static -o "$client64" 2>&1); then
        [[ $(imports_of "$client64" tovanahook64.dll "$objdump64") == "$exports64" ]] &&
            pass sdk_link_gnu_import_library_64 ||
            fail sdk_link_gnu_import_library_64 \
                "imports $(imports_of "$client64" tovanahook64.dll "$objdump64" | one_line) instead of $(echo $exports64)"
    else
        fail sdk_link_gnu_import_library_64 "$(grep -m3 -E 'undefined|error' <<<"$out" | one_line)"
        client64=""
    fi
fi

# sdk_host.c with the guide's IME code, three ways. Each build is run from a
# folder that holds it and its DLL. hosts: "label exe" per built program.
hosts=()
host_src=("$here/sdk_host.c" "$prefix/samples/ime_off.c")
gnu=$prefix/bin/sdk_host_gnu.exe
if out=$($cc -O2 -Wall -Wextra -Werror "${inc[@]}" -I"$prefix/samples" "${host_src[@]}" \
    "$prefix/lib/libtovanahook.dll.a" -Wl,--disable-stdcall-fixup -static -o "$gnu" 2>&1); then
    if [[ $(imports_of "$gnu") == "$exports" ]]; then
        pass sdk_link_gnu_import_library
        hosts+=("gnu $gnu")
    else
        fail sdk_link_gnu_import_library "imports $(imports_of "$gnu" | one_line) instead of $(echo $exports)"
    fi
else
    fail sdk_link_gnu_import_library "$(head -5 <<<"$out" | one_line)"
fi

# The platform compiler's conventions (clang in MSVC mode, _MSC_VER defined)
# and an MSVC-compatible linker under an explicit /SAFESEH, against the .lib
# as shipped and as the definition file's recipe makes it. This machine has
# no platform headers: tests/sdk/msvc declares the few platform functions
# used, and lists them for their import libraries.
if command -v clang >/dev/null && command -v lld-link >/dev/null && command -v llvm-dlltool >/dev/null &&
    command -v llvm-readobj >/dev/null; then
    msvc_flags=(--target=i686-pc-windows-msvc -O1 -Wall -Wextra -Werror -DSDK_HOST_NO_CRT -I"$here/msvc"
        "${inc[@]}" -I"$prefix/samples")
    objs=()
    built=1
    for src in "${host_src[@]}"; do
        obj=$work/$(basename "$src" .c).obj
        if ! out=$(clang "${msvc_flags[@]}" -c "$src" -o "$obj" 2>&1); then
            fail sdk_link_platform_import_library "compiling $(basename "$src"): $(head -5 <<<"$out" | one_line)"
            built=""
        fi
        objs+=("$obj")
    done
    for dll in user32 kernel32; do
        llvm-dlltool -m i386 -k -d "$here/msvc/$dll.def" -l "$work/$dll.lib" || built=""
    done
    # msvc_link LIB EXE: links the objects against LIB.
    msvc_link() {
        lld-link /nologo /safeseh /machine:x86 /subsystem:console /nodefaultlib /entry:SdkHostStart \
            /out:"$2" "${objs[@]}" "$1" "$work/user32.lib" "$work/kernel32.lib" 2>&1
    }
    coff_imports() {
        llvm-readobj --coff-imports "$1" | awk '/Name: / {on = ($2 == "tovanahook.dll")} on && /Symbol: / {print $2}' | sort
    }
    if [[ -n $built ]]; then
        msvc=$prefix/bin/sdk_host_msvc.exe
        if ! out=$(msvc_link "$prefix/lib/tovanahook.lib" "$msvc"); then
            fail sdk_link_platform_import_library "$(head -3 <<<"$out" | one_line)"
        elif [[ $(coff_imports "$msvc") != "$exports" ]]; then
            fail sdk_link_platform_import_library "imports $(coff_imports "$msvc" | one_line) instead of $(echo $exports)"
        else
            pass sdk_link_platform_import_library
            hosts+=("msvc $msvc")
        fi
        if [[ -n $recipe_ok ]]; then
            if ! out=$(msvc_link "$work/recipe/tovanahook.lib" "$work/recipe/sdk_host.exe"); then
                fail sdk_def_recipe_links_under_safeseh "$(head -3 <<<"$out" | one_line)"
            elif [[ $(coff_imports "$work/recipe/sdk_host.exe") != "$exports" ]]; then
                fail sdk_def_recipe_links_under_safeseh "imports $(coff_imports "$work/recipe/sdk_host.exe" | one_line)"
            else
                pass sdk_def_recipe_links_under_safeseh
            fi
        fi
    fi
else
    skip sdk_link_platform_import_library "clang, lld-link, llvm-dlltool or llvm-readobj not installed (packages clang lld llvm)"
    skip sdk_def_recipe_links_under_safeseh "the same tools"
fi

# The CMake package, as the guide shows it, with the cross toolchain.
cmake_build=$work/cmake_host
if out=$(cmake -S "$here/cmake_host" -B "$cmake_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" "-DHOST_SOURCES=$(IFS=';'; echo "${host_src[*]}")" 2>&1 &&
    cmake --build "$cmake_build" 2>&1); then
    if [[ -f $cmake_build/myhost.exe && -f $cmake_build/tovanahook.dll ]] &&
        cmp -s "$cmake_build/tovanahook.dll" "$prefix/bin/tovanahook.dll"; then
        pass sdk_cmake_package_builds_a_host
        hosts+=("cmake $cmake_build/myhost.exe")
    else
        fail sdk_cmake_package_builds_a_host "no myhost.exe with the package's DLL beside it: $(ls "$cmake_build" | one_line)"
    fi
else
    fail sdk_cmake_package_builds_a_host "$(grep -m5 -iE 'error|not found|could not' <<<"$out" | one_line)"
fi
# The version file refuses a later major version, and a 64-bit project.
# too_far MAJOR POINTER_BYTES EXPECTED: configures a project that asks for it.
too_far() {
    local dir=$work/too_far_$1_$2
    mkdir -p "$dir"
    printf 'cmake_minimum_required(VERSION 3.21)\nproject(too_far NONE)\nset(CMAKE_SIZEOF_VOID_P %s)\nfind_package(tovanahook %s CONFIG REQUIRED)\n' \
        "$2" "$1" >"$dir/CMakeLists.txt"
    if cmake -S "$dir" -B "$dir/b" -DCMAKE_PREFIX_PATH="$prefix" >"$dir.log" 2>&1; then
        bad+=" [find_package(tovanahook $1) with $2-byte pointers accepted version $version]"
    elif ! grep -qF "$3" "$dir.log"; then
        bad+=" [refused, but not as '$3': $(grep -m3 -iA3 'not accepted' "$dir.log" | one_line)]"
    fi
}
bad=""
too_far 2 4 "version: $version"
too_far 1.1 8 "version: $version (32bit)"
[[ -z $bad ]] && pass sdk_cmake_package_version || fail sdk_cmake_package_version "$bad"

# The samples, rebuilt in the unpacked ZIP by the guide's own commands.
if [[ -n $zip ]]; then
    bad=""
    while read -r cmd; do
        [[ $cmd == i686-w64-mingw32-* ]] || continue
        (cd "$unpacked" && eval "$cmd") >"$work/guide_build.log" 2>&1 ||
            bad+=" ['$cmd': $(head -3 "$work/guide_build.log" | one_line)]"
    done < <(block_after '<!-- commands: build the samples -->' "$unpacked/docs/INTEGRATION.md")
    [[ -z $bad ]] && pass sdk_guide_builds_the_samples || fail sdk_guide_builds_the_samples "$bad"
fi

# ---- the demo's option errors (no Wine needed) -----------------------------------
bad=""
t0=$(now_ms)
bash "$root/tools/demo.sh" --build-dir >"$work/demo.log" 2>&1
rc=$?
((rc == 2)) || bad+=" [--build-dir without a folder: exit $rc, wanted 2]"
grep -q -- '--build-dir needs a folder' "$work/demo.log" || bad+=" [no error text: $(one_line <"$work/demo.log")]"
grep -q 'checking the packages' "$work/demo.log" && bad+=" [set-up ran after the error]"
(($(now_ms) - t0 < 5000)) || bad+=" [took $(($(now_ms) - t0)) ms]"
DISPLAY=:64999 bash "$root/tools/demo.sh" --display --no-setup --build-dir "$build" >"$work/demo.log" 2>&1
rc=$?
((rc != 0)) || bad+=" [--display on a display that does not exist: exit 0]"
grep -q 'cannot open the X display $DISPLAY=:64999' "$work/demo.log" ||
    bad+=" [--display with a bad \$DISPLAY: $(one_line <"$work/demo.log")]"
[[ -z $bad ]] && pass sdk_demo_option_errors || fail sdk_demo_option_errors "$bad"

# ---- under Wine -------------------------------------------------------------
. "$root/tools/winebed.sh"
winebed_start "$build" 2>"$work/bed.log" || { fail sdk_wine_bed "$(tail -3 "$work/bed.log" | one_line)"; exit 1; }

# start_target EXE [DIR]: a fresh sample target, started in DIR (default
# here); its "ready" line within 20 s.
start_target() {
    stop_pid "$target_pid"
    (cd "${2:-.}" && exec timeout -k 5 120 wine "$1") >"$work/target.log" 2>&1 </dev/null &
    target_pid=$!
    local deadline=$(($(now_ms) + 20000))
    until grep -q '^ready' "$work/target.log"; do
        (($(now_ms) > deadline)) && return 1
        sleep 0.05
    done
}

if [[ -n $client ]]; then
    # Its own PASS/FAIL lines, one per case.
    winebed_exec --log "$work/client.log" 60 "$client" >/dev/null
    rc=$?
    sed -n 's/^\(PASS\|FAIL\) /\1 sdk_client./p; /^  /p' "$work/client.log"
    if ((rc != 0)); then
        grep -q '^FAIL ' "$work/client.log" || fail sdk_client "exited with $rc: $(tail -3 "$work/client.log" | one_line)"
        failures=$((failures + 1))
    fi
fi

if [[ -n $client64 ]]; then
    winebed_exec --log "$work/client64.log" 60 "$client64" >/dev/null
    rc=$?
    sed -n 's/^\(PASS\|FAIL\) /\1 sdk_client64./p; /^  /p' "$work/client64.log"
    if ((rc != 0)); then
        grep -q '^FAIL ' "$work/client64.log" ||
            fail sdk_client64 "exited with $rc: $(tail -3 "$work/client64.log" | one_line)"
        failures=$((failures + 1))
    fi
fi

# Each build of sdk_host.c against a sample target of its own, the one the
# SDK ships.
for entry in "${hosts[@]}"; do
    label=${entry%% *}
    exe=${entry#* }
    if ! start_target "$prefix/bin/tovana-target.exe"; then
        fail "sdk_host_$label" "the SDK's tovana-target.exe did not start"
        continue
    fi
    winebed_exec 60 "$exe" >"$work/host_$label.log" 2>&1
    rc=$?
    sed -n "s/^\(PASS\|FAIL\) /\1 sdk_host_$label./p; /^  /p" "$work/host_$label.log" | tr -d '\r'
    if ((rc != 0)); then
        grep -q '^FAIL ' "$work/host_$label.log" ||
            fail "sdk_host_$label" "exited with $rc: $(tail -3 "$work/host_$label.log" | one_line)"
        failures=$((failures + 1))
    elif ! grep -q '^PASS ' "$work/host_$label.log"; then
        fail "sdk_host_$label" "exited 0 without any case: $(one_line <"$work/host_$label.log")"
    fi
done
stop_pid "$target_pid"
target_pid=""

host=$prefix/bin/tovana-host.exe
# expect_host WANT_EXIT TEXT ARGS...: runs the installed host, and adds to
# $bad unless it exits with WANT_EXIT and prints a line matching TEXT.
expect_host() {
    local want=$1 text=$2 rc
    shift 2
    winebed_exec 30 "$host" "$@" >"$work/host.log" 2>&1
    rc=$?
    if ((rc != want)) || ! grep -q -- "$text" "$work/host.log"; then
        bad+=" [$*: exit $rc, wanted $want and \"$text\": $(one_line <"$work/host.log")]"
    fi
}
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
if start_target "$prefix/bin/tovana-target.exe"; then
    bad=""
    expect_host 3 "cannot load" --title "Tovana Sample" --dll "Z:${prefix//\//\\}\\lib\\tovanahook.def"
    # The platform's text, not the number alone.
    expect_host 3 "cannot load missing.dll: error 126: [A-Za-z]" --title "Tovana Sample" --dll missing.dll
    expect_host 3 "has no export TovanaGetButtonStateInfo" --title "Tovana Sample" --dll user32.dll
    [[ -z $bad ]] && pass sdk_host_rejects_wrong_library || fail sdk_host_rejects_wrong_library "$bad"
    bad=""
    expect_host 0 "^unhooked" --title "Tovana Sample" --seconds 1
    grep -q '^hooked 0x' "$work/host.log" || bad+=" [no hooked line: $(one_line <"$work/host.log")]"
    grep -q 'another host' "$work/host.log" && bad+=" [warned of another host with none running]"
    [[ -z $bad ]] && pass sdk_host_hooks_target || fail sdk_host_hooks_target "$bad"

    # Two hosts at once: the second warns with the first one's window and
    # gives it the notifications back at its end, so a third warns with the
    # first one's window again.
    bad=""
    timeout -k 5 60 wine "$host" --title "Tovana Sample" --seconds 20 >"$work/first.log" 2>&1 </dev/null &
    host_pid=$!
    deadline=$(($(now_ms) + 15000))
    until grep -q '^hooked 0x' "$work/first.log" || (($(now_ms) > deadline)); do sleep 0.05; done
    first=$(tr -d '\r' <"$work/first.log" | sed -n 's/.*notifications go to \(0x[0-9A-F]*\)$/\1/p')
    if [[ -z $first ]]; then
        bad+=" [the first host did not start: $(one_line <"$work/first.log")]"
    else
        for which in second third; do
            expect_host 0 "warning: another host's window $first was receiving the notifications" \
                --title "Tovana Sample" --seconds 1
            grep -q "notifications go to the other host's window $first again" "$work/host.log" ||
                bad+=" [the $which host did not give the notifications back: $(one_line <"$work/host.log")]"
        done
    fi
    # Ctrl+C, as a user ends it: timeout hands SIGINT on, and the host's
    # console handler unhooks before it exits.
    kill -INT "$host_pid" 2>/dev/null
    wait "$host_pid"
    rc=$?
    host_pid=""
    ((rc == 0)) || bad+=" [the first host exited with $rc after Ctrl+C]"
    grep -q '^unhooked' "$work/first.log" || bad+=" [the first host did not unhook: $(one_line <"$work/first.log")]"
    [[ -z $bad ]] && pass sdk_host_warns_of_another_host || fail sdk_host_warns_of_another_host "$bad"
else
    fail sdk_host_rejects_wrong_library "tovana-target.exe did not start"
fi
stop_pid "$target_pid"
target_pid=""

# The installed host hooks a window of a 64-bit process too, through the
# installed companion and twin beside its DLL.
if [[ -n $twin ]]; then
    if start_target "$build/bin/tovana-target64.exe"; then
        bad=""
        expect_host 0 "^unhooked" --title "Tovana Sample" --seconds 1
        grep -q '^hooked 0x' "$work/host.log" || bad+=" [no hooked line: $(one_line <"$work/host.log")]"
        [[ -z $bad ]] && pass sdk_host_hooks_64_bit_target || fail sdk_host_hooks_64_bit_target "$bad"
    else
        fail sdk_host_hooks_64_bit_target "tovana-target64.exe did not start"
    fi
    stop_pid "$target_pid"
    target_pid=""
fi

# "Trying it" from the unpacked ZIP alone: its ready-built programs, started
# from its folder as the guide writes them.
if [[ -n $zip ]]; then
    if start_target bin/tovana-target.exe "$unpacked"; then
        bad=""
        (cd "$unpacked" && winebed_exec 30 bin/tovana-host.exe --title "Tovana Sample" --seconds 2) >"$work/try.log" 2>&1
        rc=$?
        ((rc == 0)) || bad+=" [exit $rc]"
        grep -q '^hooked 0x.*"Tovana Sample"' "$work/try.log" || bad+=" [no hooked line]"
        grep -q '^unhooked' "$work/try.log" || bad+=" [no unhooked line]"
        [[ -z $bad ]] && pass sdk_zip_trying_it || fail sdk_zip_trying_it "$bad: $(one_line <"$work/try.log")"
    else
        fail sdk_zip_trying_it "the ZIP's bin/tovana-target.exe did not start"
    fi
    stop_pid "$target_pid"
    target_pid=""
fi

exit $((failures > 0))
