# A CMake toolchain of the platform's own conventions on a machine without
# the platform's headers and libraries: clang in MSVC mode, linking with
# lld-link, against the stand-ins of this folder (windows.h, and import
# libraries made from user32.def and kernel32.def) and no C run-time.
# tests/sdk/run.sh configures tests/sdk/cmake_host with it, as a host
# project of the platform's toolchain takes the SDK's CMake package:
#   TOVANA_MSVC_BITS=32|64 TOVANA_MSVC_LIBS=<folder of user32-BITS.lib and kernel32-BITS.lib>
#   cmake -DCMAKE_TOOLCHAIN_FILE=tests/sdk/msvc/toolchain.cmake -DCMAKE_BUILD_TYPE=Release ...
# (Environment variables: CMake reads the toolchain again for its own test
# projects, which see no cache variables.)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(_bits "$ENV{TOVANA_MSVC_BITS}")
set(_libs "$ENV{TOVANA_MSVC_LIBS}")
if(_bits STREQUAL "64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
  set(_safeseh "")
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
  set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
  set(_bits 32)
  set(_safeseh "-Wl,/safeseh")
endif()
# No platform libraries for CMake's own test programs to link: they are
# built as static libraries, which also tells the pointer size.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "${_libs}/user32-${_bits}.lib ${_libs}/kernel32-${_bits}.lib")
get_filename_component(_here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
set(CMAKE_C_FLAGS_INIT "-DSDK_HOST_NO_CRT -I${_here}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fuse-ld=lld -nostdlib -Wl,/nodefaultlib -Wl,/entry:SdkHostStart -Wl,/subsystem:console ${_safeseh}")
