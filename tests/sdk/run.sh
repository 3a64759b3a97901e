#!/usr/bin/env bash
# The SDK as a host developer receives it: install the package into a fresh
# prefix and pack the ZIP, build programs of both bitnesses against them only
# (through each import library, through the CMake package of the install and
# of the unpacked ZIP, and the samples with the guide's own commands), and run
# them under Wine against windows of both bitnesses.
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
    stop_pid "${other_pid-}"
    stop_pid "${try_pid-}"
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
    lib/libtovanahook64.dll.a lib/tovanahook64.lib bin/tovana-host64.exe bin/tovana-target64.exe)
layout+=(README.md)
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
# The SDK's own README shows the same package calls as the guide.
for call in 'find_package(tovanahook 1.1 CONFIG REQUIRED)' 'tovanahook_copy_runtime(myhost)' \
    'tovanahook_install_runtime(DESTINATION bin)'; do
    grep -qF -- "$call" "$prefix/README.md" || bad+=" [README.md does not show $call]"
    grep -qF -- "$call" "$guide" || bad+=" [the guide does not show $call]"
done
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

# sdk_host.c with the guide's IME code, in both bitnesses, through each
# import library and through the CMake package. Each build is run from a
# folder that holds it, its DLL, the twin and the companions. hosts: "label
# bits exe" per built program.
hosts=()
host_src=("$here/sdk_host.c" "$prefix/samples/ime_off.c")
# gnu_host LABEL BITS: sdk_host.c linked by GNU ld with the import library of
# that bitness.
gnu_host() {
    local label=$1 bits=$2 gcc=i686-w64-mingw32-gcc lib=$prefix/lib/libtovanahook.dll.a dll=tovanahook.dll
    local od=$objdump ex=$exports extra=(-Wl,--disable-stdcall-fixup)
    if ((bits == 64)); then
        gcc=x86_64-w64-mingw32-gcc lib=$prefix/lib/libtovanahook64.dll.a dll=tovanahook64.dll
        od=x86_64-w64-mingw32-objdump ex=$exports64 extra=()
    fi
    local exe=$prefix/bin/sdk_host_$label.exe
    if ! out=$($gcc -O2 -Wall -Wextra -Werror "${inc[@]}" -I"$prefix/samples" "${host_src[@]}" "$lib" \
        "${extra[@]}" -static -o "$exe" 2>&1); then
        fail "sdk_link_$label" "$(head -5 <<<"$out" | one_line)"
    elif [[ $(imports_of "$exe" "$dll" "$od") != "$ex" ]]; then
        fail "sdk_link_$label" "imports $(imports_of "$exe" "$dll" "$od" | one_line) instead of $(echo $ex)"
    else
        pass "sdk_link_$label"
        hosts+=("$label $bits $exe")
    fi
}
gnu_host gnu 32
[[ -n $twin ]] && gnu_host gnu64 64

# The platform compiler's conventions (clang in MSVC mode, _MSC_VER defined)
# and an MSVC-compatible linker (under an explicit /SAFESEH for 32 bits),
# against the .lib as shipped and as the definition file's recipe makes it.
# This machine has no platform headers: tests/sdk/msvc declares the few
# platform functions used, and lists them for their import libraries.
if command -v clang >/dev/null && command -v lld-link >/dev/null && command -v llvm-dlltool >/dev/null &&
    command -v llvm-readobj >/dev/null; then
    # msvc_objects BITS: compiles the host's sources; their paths in $objs.
    msvc_objects() {
        local triple=i686-pc-windows-msvc src obj
        ((${1} == 64)) && triple=x86_64-pc-windows-msvc
        objs=()
        for src in "${host_src[@]}"; do
            obj=$work/$(basename "$src" .c)-$1.obj
            if ! out=$(clang --target=$triple -O1 -Wall -Wextra -Werror -DSDK_HOST_NO_CRT -I"$here/msvc" "${inc[@]}" \
                -I"$prefix/samples" -c "$src" -o "$obj" 2>&1); then
                fail "sdk_link_platform_import_library_$1" "compiling $(basename "$src"): $(head -5 <<<"$out" | one_line)"
                return 1
            fi
            objs+=("$obj")
        done
        local dll machine=i386 k=-k
        ((${1} == 64)) && machine=i386:x86-64 k=""
        for dll in user32 kernel32; do
            # The stand-in lists the 32-bit decorated names; x86-64 has none.
            sed "$( ((${1} == 64)) && echo 's/@[0-9]*$//')" "$here/msvc/$dll.def" >"$work/$dll-$1.def"
            llvm-dlltool -m $machine $k -d "$work/$dll-$1.def" -l "$work/$dll-$1.lib" || return 1
        done
    }
    # msvc_link BITS LIB EXE: links the objects against LIB.
    msvc_link() {
        local flags=(/safeseh /machine:x86)
        (($1 == 64)) && flags=(/machine:x64)
        lld-link /nologo "${flags[@]}" /subsystem:console /nodefaultlib /entry:SdkHostStart \
            /out:"$3" "${objs[@]}" "$2" "$work/user32-$1.lib" "$work/kernel32-$1.lib" 2>&1
    }
    coff_imports() {
        llvm-readobj --coff-imports "$1" | awk -v dll="$2" '/Name: / {on = ($2 == dll)} on && /Symbol: / {print $2}' | sort
    }
    for bits in 32 ${twin:+64}; do
        suffix="" ex=$exports label=msvc
        ((bits == 64)) && suffix=64 ex=$exports64 label=msvc64
        msvc_objects "$bits" || continue
        msvc=$prefix/bin/sdk_host_$label.exe
        if ! out=$(msvc_link "$bits" "$prefix/lib/tovanahook$suffix.lib" "$msvc"); then
            fail "sdk_link_platform_import_library_$bits" "$(head -3 <<<"$out" | one_line)"
        elif [[ $(coff_imports "$msvc" "tovanahook$suffix.dll") != "$ex" ]]; then
            fail "sdk_link_platform_import_library_$bits" \
                "imports $(coff_imports "$msvc" "tovanahook$suffix.dll" | one_line) instead of $(echo $ex)"
        else
            pass "sdk_link_platform_import_library_$bits"
            hosts+=("$label $bits $msvc")
        fi
        if ((bits == 32)) && [[ -n $recipe_ok ]]; then
            if ! out=$(msvc_link 32 "$work/recipe/tovanahook.lib" "$work/recipe/sdk_host.exe"); then
                fail sdk_def_recipe_links_under_safeseh "$(head -3 <<<"$out" | one_line)"
            elif [[ $(coff_imports "$work/recipe/sdk_host.exe" tovanahook.dll) != "$exports" ]]; then
                fail sdk_def_recipe_links_under_safeseh "imports $(coff_imports "$work/recipe/sdk_host.exe" tovanahook.dll | one_line)"
            else
                pass sdk_def_recipe_links_under_safeseh
            fi
        fi
    done
else
    skip sdk_link_platform_import_library "clang, lld-link, llvm-dlltool or llvm-readobj not installed (packages clang lld llvm)"
    skip sdk_def_recipe_links_under_safeseh "the same tools"
fi

# The CMake package, as the guide shows it, with the cross toolchain of each
# bitness, from the installed SDK and from the unpacked ZIP. The one from the
# install runs from its build folder (tovanahook_copy_runtime), the one from
# the ZIP from its installation (tovanahook_install_runtime).
runtime=(tovanahook.dll tovanahook64.dll tovanahook-companion32.exe tovanahook-companion64.exe)
# cmake_host LABEL BITS SDK [platform]: configures, builds and installs the
# project, with mingw-w64 or (platform) the platform's conventions
# (tests/sdk/msvc/toolchain.cmake, its stand-in libraries made above).
cmake_host() {
    local label=$1 bits=$2 sdk=$3 dir=$work/cmake_$1 toolchain=$root/cmake/mingw-i686.cmake dll=tovanahook.dll
    local f bad="" implib=libtovanahook
    ((bits == 64)) && toolchain=$root/cmake/mingw-x86_64.cmake dll=tovanahook64.dll
    if [[ ${4-} == platform ]]; then
        toolchain=$here/msvc/toolchain.cmake implib=tovanahook
    fi
    export TOVANA_MSVC_BITS=$bits TOVANA_MSVC_LIBS=$work
    if ! out=$(cmake -S "$here/cmake_host" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$sdk" -DCMAKE_INSTALL_PREFIX="$dir/installed" \
        "-DHOST_SOURCES=$(IFS=';'; echo "${host_src[*]}")" 2>&1 &&
        cmake --build "$dir/build" 2>&1 && cmake --install "$dir/build" 2>&1); then
        fail "sdk_cmake_package_$label" "$(grep -m5 -iE 'error|not found|could not' <<<"$out" | one_line)"
        return
    fi
    # The import library for this project's linker.
    local suffix=""
    ((bits == 64)) && suffix=64
    [[ ${4-} == platform ]] && implib+="$suffix.lib" || implib+="$suffix.dll.a"
    grep -rqF "$sdk/lib/$implib" "$dir/build/CMakeFiles/myhost.dir/" ||
        bad+=" [myhost is not linked with $sdk/lib/$implib]"
    for where in build installed/bin; do
        [[ -f $dir/$where/myhost.exe ]] || bad+=" [no myhost.exe in $where]"
        for f in "${runtime[@]}"; do
            cmp -s "$dir/$where/$f" "$sdk/bin/$f" || bad+=" [$where/$f is not the package's]"
        done
    done
    # $<TARGET_RUNTIME_DLLS> names the DLL of the project's bitness.
    [[ $(tr -d '\n' <"$dir/build/runtime_dlls.txt" 2>/dev/null) == "$sdk/bin/$dll" ]] ||
        bad+=" [\$<TARGET_RUNTIME_DLLS:myhost> is '$(one_line <"$dir/build/runtime_dlls.txt" 2>/dev/null)', not $sdk/bin/$dll]"
    if [[ -z $bad ]]; then
        pass "sdk_cmake_package_$label"
        if [[ $label == *zip* ]]; then
            hosts+=("$label $bits $dir/installed/bin/myhost.exe")
        else
            hosts+=("$label $bits $dir/build/myhost.exe")
        fi
    else
        fail "sdk_cmake_package_$label" "$bad"
    fi
}
cmake_host cmake 32 "$prefix"
[[ -n $zip ]] && cmake_host cmake_zip 32 "$unpacked"
if [[ -n $twin ]]; then
    cmake_host cmake64 64 "$prefix"
    [[ -n $zip ]] && cmake_host cmake64_zip 64 "$unpacked"
fi
# And a project of the platform's toolchain, in each bitness.
if [[ -f $work/user32-32.lib ]]; then
    cmake_host cmake_platform 32 "$prefix" platform
    [[ -n $twin && -f $work/user32-64.lib ]] && cmake_host cmake_platform64 64 "$prefix" platform
fi

# find_package's answers without a compiler: project(NONE) with the pointer
# size and the linker family set as a project's languages would set them.
# package_probe NAME MAJOR POINTER_BYTES [CMAKE_CODE]: configures such a
# project against SDK (default the install); the log is $work/NAME.log.
package_probe() {
    local dir=$work/probe_$1
    mkdir -p "$dir"
    printf 'cmake_minimum_required(VERSION 3.21)\nproject(probe NONE)\nset(CMAKE_SIZEOF_VOID_P %s)\n%s\nfind_package(tovanahook %s CONFIG REQUIRED)\nget_target_property(implib tovanahook::tovanahook IMPORTED_IMPLIB)\nget_target_property(dll tovanahook::tovanahook IMPORTED_LOCATION)\nmessage(STATUS "implib=${implib} dll=${dll} bits=${tovanahook_BITS}")\n' \
        "$3" "${4-}" "$2" >"$dir/CMakeLists.txt"
    cmake -S "$dir" -B "$dir/b" -DCMAKE_PREFIX_PATH="${5:-$prefix}" >"$work/$1.log" 2>&1
}
bad=""
package_probe too_far 2 4 && bad+=" [find_package(tovanahook 2) accepted version $version]"
grep -qF "version: $version" "$work/too_far.log" ||
    bad+=" [refused, but not as 'version: $version': $(grep -m3 -iA3 'not accepted' "$work/too_far.log" | one_line)]"
# probe_accepts NAME POINTER_BYTES CMAKE_CODE IMPLIB DLL BITS
probe_accepts() {
    if ! package_probe "$1" 1.1 "$2" "$3"; then
        bad+=" [$1 refused: $(grep -m3 -iA3 'error' "$work/$1.log" | one_line)]"
    elif ! grep -qF "implib=$prefix/lib/$4 dll=$prefix/bin/$5 bits=$6" "$work/$1.log"; then
        bad+=" [$1: $(grep -m1 'implib=' "$work/$1.log" | one_line), wanted lib/$4 and bin/$5]"
    fi
}
probe_accepts gnu32 4 "" libtovanahook.dll.a tovanahook.dll 32
probe_accepts gnu64 8 "" libtovanahook64.dll.a tovanahook64.dll 64
probe_accepts platform32 4 "set(MSVC 1)" tovanahook.lib tovanahook.dll 32
probe_accepts platform64 8 "set(MSVC 1)" tovanahook64.lib tovanahook64.dll 64
[[ -z $bad ]] && pass sdk_cmake_package_version_and_bitness || fail sdk_cmake_package_version_and_bitness "$bad"

# A package with a file missing says which, and what it is for.
bad=""
for f in bin/tovanahook-companion64.exe bin/tovanahook64.dll lib/libtovanahook.dll.a; do
    broken=$work/broken_${f//\//_}
    cp -r "$prefix" "$broken"
    rm -f "$broken/$f"
    if package_probe "missing_${f//\//_}" 1.1 4 "" "$broken"; then
        bad+=" [accepted without $f]"
    # CMake wraps the message's lines.
    elif ! tr -s ' \n' '  ' <"$work/missing_${f//\//_}.log" | grep -qF "has no $f ("; then
        bad+=" [without $f: $(grep -m4 -iA4 'error' "$work/missing_${f//\//_}.log" | one_line)]"
    fi
    rm -rf -- "$broken"
done
[[ -z $bad ]] && pass sdk_cmake_package_names_a_missing_file || fail sdk_cmake_package_names_a_missing_file "$bad"

# The samples, rebuilt in the unpacked ZIP by the guide's own commands.
if [[ -n $zip ]]; then
    bad=""
    while read -r cmd; do
        [[ $cmd == i686-w64-mingw32-* || $cmd == x86_64-w64-mingw32-* ]] || continue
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
env -u DISPLAY bash "$root/tools/try.sh" >"$work/try.log" 2>&1
rc=$?
((rc == 2)) || bad+=" [try.sh without \$DISPLAY: exit $rc, wanted 2]"
grep -q 'tools/demo.sh' "$work/try.log" || bad+=" [try.sh without \$DISPLAY does not name the demo: $(one_line <"$work/try.log")]"
[[ -z $bad ]] && pass sdk_demo_option_errors || fail sdk_demo_option_errors "$bad"

# ---- under Wine -------------------------------------------------------------
. "$root/tools/winebed.sh"
winebed_start "$build" 2>"$work/bed.log" || { fail sdk_wine_bed "$(tail -3 "$work/bed.log" | one_line)"; exit 1; }

# wait_ready LOG: a sample target's "ready" line in LOG within 20 s.
wait_ready() {
    local deadline=$(($(now_ms) + 20000))
    until grep -q '^ready' "$1"; do
        (($(now_ms) > deadline)) && return 1
        sleep 0.05
    done
}
# start_target EXE [DIR [ARGS...]]: a fresh sample target, started in DIR
# (default here); its "ready" line within 20 s.
start_target() {
    stop_pid "$target_pid"
    (cd "${2:-.}" && exec timeout -k 5 120 wine "$1" "${@:3}") >"$work/target.log" 2>&1 </dev/null &
    target_pid=$!
    wait_ready "$work/target.log"
}
other_pid=""
# start_other EXE: a second fresh sample target, "Tovana Sample Other".
start_other() {
    stop_pid "$other_pid"
    timeout -k 5 120 wine "$1" --title "Tovana Sample Other" --at 560 40 >"$work/other.log" 2>&1 </dev/null &
    other_pid=$!
    wait_ready "$work/other.log"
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

# Each build of sdk_host.c against fresh sample targets, the ones the SDK
# ships: "Tovana Sample" of the host's bitness, "Tovana Sample Other" of the
# other one (when the build makes the twin).
for entry in "${hosts[@]}"; do
    read -r label bits exe <<<"$entry"
    own=tovana-target.exe other=tovana-target64.exe
    ((bits == 64)) && own=tovana-target64.exe other=tovana-target.exe
    if ! start_target "$prefix/bin/$own"; then
        fail "sdk_host_$label" "the SDK's $own did not start"
        continue
    fi
    if [[ -n $twin ]] && ! start_other "$prefix/bin/$other"; then
        fail "sdk_host_$label" "the SDK's $other did not start"
        continue
    fi
    # From the program's own folder, as a user starts it.
    (cd "$(dirname "$exe")" && winebed_exec 90 "$exe") >"$work/host_$label.log" 2>&1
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
stop_pid "$other_pid"
target_pid=""
other_pid=""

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

# The installed hosts of both bitnesses hook windows of both, through the
# installed companions and twin beside their DLLs.
if [[ -n $twin ]]; then
    if start_target "$prefix/bin/tovana-target64.exe" . --title "Tovana Sample 64" &&
        start_other "$prefix/bin/tovana-target.exe"; then
        for host in "$prefix/bin/tovana-host.exe" "$prefix/bin/tovana-host64.exe"; do
            name=$(basename "$host" .exe)
            bad=""
            expect_host 0 "^unhooked" --title "Tovana Sample 64" --title "Tovana Sample Other" --seconds 1
            for t in "Tovana Sample 64" "Tovana Sample Other"; do
                grep -q "^hooked 0x.*\"$t\"" "$work/host.log" || bad+=" [\"$t\" not hooked: $(one_line <"$work/host.log")]"
            done
            [[ -z $bad ]] && pass "sdk_${name//-/_}_hooks_both_bitnesses" || fail "sdk_${name//-/_}_hooks_both_bitnesses" "$bad"
        done
        host=$prefix/bin/tovana-host.exe
    else
        fail sdk_host_hooks_both_bitnesses "the SDK's sample targets did not start"
    fi
    stop_pid "$target_pid"
    stop_pid "$other_pid"
    target_pid=""
    other_pid=""
fi

# tools/try.sh on a display of its own (this bed's), as a reader runs it:
# both sample windows get the button from the one host, which logs; Ctrl+C
# ends it all.
bad=""
# timeout hands Ctrl+C on (a background job of this shell would ignore it).
timeout -k 10 300 bash "$root/tools/try.sh" --no-setup --build-dir "$build" >"$work/try.log" 2>&1 </dev/null &
try_pid=$!
deadline=$(($(now_ms) + 120000))
until grep -q 'the buttons are on' "$work/try.log" || (($(now_ms) > deadline)) || ! kill -0 "$try_pid" 2>/dev/null; do
    sleep 0.1
done
# The host's own log (the demo's copy on its output may lag behind).
try_host_log=${BUILD_ROOT:-$root/build}/demo/host.log
hooked_both() {
    grep -q '^hooked 0x.*"Tovana Sample"' "$try_host_log" 2>/dev/null &&
        grep -q '^hooked 0x.*"Tovana Sample 64"' "$try_host_log" 2>/dev/null
}
deadline=$(($(now_ms) + 15000))
until hooked_both || (($(now_ms) > deadline)); do sleep 0.1; done
hooked_both || bad+=" [not both windows hooked: $(one_line <"$try_host_log" 2>/dev/null)]"
kill -INT "$try_pid" 2>/dev/null
wait "$try_pid"
rc=$?
try_pid=""
((rc == 0)) || bad+=" [exit $rc after Ctrl+C]"
grep -q '^unhooked' "$try_host_log" 2>/dev/null || bad+=" [the host did not unhook: $(one_line <"$try_host_log" 2>/dev/null)]"
[[ -z $bad ]] && pass sdk_try_by_hand || fail sdk_try_by_hand "$bad: $(tail -5 "$work/try.log" | one_line)"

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
