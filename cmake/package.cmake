# The SDK a host developer receives: `cmake --install <build> --prefix DIR`,
# or `cpack -G ZIP` in the build folder for tovanahook-sdk-<version>-win32.zip.
#
#   include/tovanahook.h          the interface
#   include/tovanahook_helpers.h  header-only host-side helpers
#   include/tovanahook_companion.h windows of the other bitness: the IME helper, the bounds
#   bin/tovanahook.dll            the library (32-bit)
#   bin/tovanahook64.dll          its 64-bit twin
#   bin/tovanahook-companion64.exe serves 64-bit windows for tovanahook.dll
#   bin/tovanahook-companion32.exe serves 32-bit windows for tovanahook64.dll
#   bin/tovana-host.exe, bin/tovana-host64.exe
#                                 the reference host in both bitnesses, ready to run
#   bin/tovana-target.exe, bin/tovana-target64.exe
#                                 the sample application in both bitnesses
#   lib/tovanahook.def            the exports, in the form dlltool reads
#   lib/libtovanahook.dll.a       import library for GNU ld (mingw-w64)
#   lib/tovanahook.lib            import library for the platform's own linker
#   lib/tovanahook64.def, lib/libtovanahook64.dll.a, lib/tovanahook64.lib
#                                 the same for the twin
#   lib/cmake/tovanahook/         find_package(tovanahook CONFIG), 32- and 64-bit projects
#   README.md                     what is where, and the first commands
#   docs/INTEGRATION.md           the integration guide
#   samples/                      the sources of the two programs and the guide's IME code
#
# Included from the top-level CMakeLists.txt after the tovanahook target.

include_guard(GLOBAL)

set(tovana_sdk_dir ${CMAKE_BINARY_DIR}/sdk)
file(MAKE_DIRECTORY ${tovana_sdk_dir})

if(TOVANA_BITS EQUAL 32)
  # The import libraries are not the ones the linker writes next to the DLL:
  # those name the two stdcall hook procedures by their export names, which an
  # importer never asks for. An importer that declares
  #   LRESULT CALLBACK TovanaWindowHookProc(int, WPARAM, LPARAM);
  # references _TovanaWindowHookProc@12, so each stdcall export is listed by
  # that decorated name with its real export name after "==" (the name the
  # loader looks up in the DLL). The list is derived from the library's own
  # definition file, so the two cannot drift apart.
  set(tovana_import_def ${tovana_sdk_dir}/tovanahook.def)
  file(STRINGS ${PROJECT_SOURCE_DIR}/host/tovanahook.def tovana_def_lines)
  # The recipe in its first lines is the one the SDK's own import libraries
  # are made by (below); host/tovanahook.def repeats it, and tests/sdk/run.sh
  # checks that the two agree and that the recipe's .lib links under /safeseh.
  set(tovana_import_text "; Exports of tovanahook.dll for making import libraries:\n")
  string(APPEND tovana_import_text "; <name the importer references> @<ordinal> [== <name in the DLL>]\n")
  string(APPEND tovana_import_text ";\n")
  string(APPEND tovana_import_text "; For GNU ld:\n")
  string(APPEND tovana_import_text ";   i686-w64-mingw32-dlltool -m i386 -d tovanahook.def -D tovanahook.dll -l libtovanahook.dll.a\n")
  string(APPEND tovana_import_text "; For the platform's linker: the same, and a mark on every member that it\n")
  string(APPEND tovana_import_text "; registers no exception handlers, without which /SAFESEH refuses it:\n")
  string(APPEND tovana_import_text ";   i686-w64-mingw32-dlltool -m i386 -d tovanahook.def -D tovanahook.dll -l tovanahook.lib\n")
  string(APPEND tovana_import_text ";   i686-w64-mingw32-objcopy --add-symbol @feat.00=1,local tovanahook.lib\n")
  foreach(line IN LISTS tovana_def_lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_@]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)[ \t]+(@[0-9]+)$")
      # exported = internal@N: imported under the internal (decorated) name.
      string(APPEND tovana_import_text "  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} == ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_@]*)[ \t]+(@[0-9]+)[ \t]*==[ \t]*([A-Za-z_][A-Za-z0-9_@]*)$")
      # Already in the importer's form.
      string(APPEND tovana_import_text "  ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} == ${CMAKE_MATCH_3}\n")
    elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+(@[0-9]+)$")
      string(APPEND tovana_import_text "  ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
    elseif(line MATCHES "^(LIBRARY|EXPORTS)")
      string(APPEND tovana_import_text "${line}\n")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^;")
      message(FATAL_ERROR "package.cmake: cannot read the export line '${line}' of host/tovanahook.def")
    endif()
  endforeach()
  # Written only when it changes, so that a new configure does not remake the
  # import libraries.
  tovana_write_if_changed(${tovana_import_def} "${tovana_import_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/tovanahook.def)
else()
  # x86-64: one calling convention, no decoration; the importer references
  # the names the DLL exports, so the twin's own definition serves as it is.
  set(tovana_import_def ${tovana_def})
endif()

if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)
endif()
if(NOT CMAKE_OBJCOPY)
  find_program(CMAKE_OBJCOPY NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-objcopy objcopy REQUIRED)
endif()
set(tovana_dll tovanahook${TOVANA_SUFFIX}.dll)
set(tovana_gnu_lib ${tovana_sdk_dir}/libtovanahook${TOVANA_SUFFIX}.dll.a)
set(tovana_msvc_lib ${tovana_sdk_dir}/tovanahook${TOVANA_SUFFIX}.lib)
# One tool for both: dlltool's archive of import objects is read by GNU ld
# and by the platform's linker alike; the two names follow each linker's
# custom (-ltovanahook finds libtovanahook.dll.a, the other takes .lib).
if(TOVANA_BITS EQUAL 32)
  # The platform's linker refuses, under /SAFESEH (the default of its 32-bit
  # projects), objects that do not declare themselves safe; dlltool's thunks
  # register no exception handlers, so each member gets the absolute symbol
  # @feat.00 = 1 that says so, as the platform's own import objects carry.
  set(tovana_machine i386)
  set(tovana_mark_safe COMMAND ${CMAKE_OBJCOPY} --add-symbol @feat.00=1,local ${tovana_msvc_lib})
else()
  set(tovana_machine i386:x86-64)
  set(tovana_mark_safe "")
endif()
add_custom_command(
  OUTPUT ${tovana_gnu_lib} ${tovana_msvc_lib}
  COMMAND ${CMAKE_DLLTOOL} -m ${tovana_machine} -d ${tovana_import_def} -D ${tovana_dll} -l ${tovana_gnu_lib}
  COMMAND ${CMAKE_DLLTOOL} -m ${tovana_machine} -d ${tovana_import_def} -D ${tovana_dll} -l ${tovana_msvc_lib}
  ${tovana_mark_safe}
  DEPENDS ${tovana_import_def}
  COMMENT "Making the SDK's import libraries")
add_custom_target(tovanahook_sdk ALL DEPENDS ${tovana_gnu_lib} ${tovana_msvc_lib})
add_dependencies(tovanahook_sdk tovanahook)

# The sample application as the SDK ships it, in both bitnesses: built from
# the shipped source alone, as its header comment says (the tests' build adds
# queries of their own). The reference hosts are the build's own.
add_executable(tovana-sample-target ${PROJECT_SOURCE_DIR}/samples/target.cpp)
set_target_properties(tovana-sample-target PROPERTIES OUTPUT_NAME tovana-target${TOVANA_SUFFIX}
                      RUNTIME_OUTPUT_DIRECTORY ${tovana_sdk_dir}/bin)
target_include_directories(tovana-sample-target PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(tovana-sample-target PRIVATE -Wall -Wextra)
target_link_options(tovana-sample-target PRIVATE -static)
target_link_libraries(tovana-sample-target PRIVATE user32 gdi32 imm32)

# The package is made by the 32-bit build, with the twin's files beside its own.
if(TOVANA_BITS EQUAL 64)
  return()
endif()

# find_package(tovanahook CONFIG): one package for 32- and 64-bit projects
# (tovanahookConfig.cmake picks the files of the project's bitness), so the
# version file does not compare pointer sizes.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${tovana_sdk_dir}/tovanahookConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)

install(FILES ${PROJECT_SOURCE_DIR}/include/tovanahook.h ${PROJECT_SOURCE_DIR}/include/tovanahook_helpers.h
              ${PROJECT_SOURCE_DIR}/include/tovanahook_companion.h
        DESTINATION include)
install(FILES $<TARGET_FILE:tovanahook> DESTINATION bin)
install(PROGRAMS $<TARGET_FILE:tovanahook-companion> DESTINATION bin)
if(TOVANA_TWIN)
  install(FILES ${TOVANA_OUTPUT_DIR}/tovanahook64.dll DESTINATION bin)
  install(PROGRAMS ${TOVANA_OUTPUT_DIR}/tovanahook-companion64.exe DESTINATION bin)
  install(FILES ${TOVANA_TWIN_DIR}/tovanahook64.def ${TOVANA_TWIN_DIR}/sdk/libtovanahook64.dll.a
                ${TOVANA_TWIN_DIR}/sdk/tovanahook64.lib
          DESTINATION lib)
  install(PROGRAMS ${TOVANA_OUTPUT_DIR}/tovana-host64.exe ${TOVANA_TWIN_DIR}/sdk/bin/tovana-target64.exe
          DESTINATION bin)
endif()
install(PROGRAMS $<TARGET_FILE:tovana-host> $<TARGET_FILE:tovana-sample-target> DESTINATION bin)
install(FILES ${tovana_import_def} ${tovana_sdk_dir}/libtovanahook.dll.a ${tovana_sdk_dir}/tovanahook.lib
        DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/tovanahookConfig.cmake ${tovana_sdk_dir}/tovanahookConfigVersion.cmake
        DESTINATION lib/cmake/tovanahook)
install(FILES ${PROJECT_SOURCE_DIR}/docs/INTEGRATION.md DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/SDK-README.md DESTINATION . RENAME README.md)
install(FILES ${PROJECT_SOURCE_DIR}/samples/host.cpp ${PROJECT_SOURCE_DIR}/samples/target.cpp
              ${PROJECT_SOURCE_DIR}/samples/sample_protocol.h ${PROJECT_SOURCE_DIR}/samples/ime_off.c
        DESTINATION samples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tovanahook-sdk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR tovanahook)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tovanahook.dll and tovanahook64.dll with their companions, headers, helpers, import libraries, CMake package, guide and samples")
set(CPACK_PACKAGE_FILE_NAME tovanahook-sdk-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
