# find_package(tovanahook CONFIG) from an installed SDK (lib/cmake/tovanahook/),
# in a 32-bit or a 64-bit project. It gives:
#
#   tovanahook::tovanahook       the library of the project's bitness
#                                (tovanahook.dll or tovanahook64.dll): the
#                                header folder, the import library for the
#                                project's linker and the DLL's location, so
#                                that $<TARGET_RUNTIME_DLLS:...> and
#                                install(IMPORTED_RUNTIME_ARTIFACTS ...) find it
#   tovanahook_copy_runtime(target)
#                                copies every file the host ships beside
#                                itself into the target's folder after each
#                                build: the DLL of its bitness, the twin and
#                                both companions
#   tovanahook_install_runtime([DESTINATION dir])
#                                installs the same files (default: bin)
#   tovanahook_RUNTIME_FILES     those four files
#   tovanahook_BITS              32 or 64, the project's
#
# A host of either bitness serves windows of both: a window of the other
# bitness is hooked through the companion of that bitness, which the
# library starts from its own folder. Without the twin and the companions
# beside the host's DLL every request for such a window returns 0, so the
# package refuses to load when one of them is missing.
get_filename_component(_tovanahook_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(tovanahook_BITS 64)
  set(_tovanahook_suffix 64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(tovanahook_BITS 32)
  set(_tovanahook_suffix "")
else()
  set(tovanahook_FOUND FALSE)
  set(tovanahook_NOT_FOUND_MESSAGE
      "the project's bitness is not known (CMAKE_SIZEOF_VOID_P is '${CMAKE_SIZEOF_VOID_P}'): enable C or CXX in project() before find_package(tovanahook)")
  unset(_tovanahook_prefix)
  return()
endif()

# The platform's linker takes tovanahook*.lib (the 32-bit one is marked for
# /SAFESEH); GNU ld the .dll.a. Both are dlltool archives.
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set(_tovanahook_implib "lib/tovanahook${_tovanahook_suffix}.lib")
else()
  set(_tovanahook_implib "lib/libtovanahook${_tovanahook_suffix}.dll.a")
endif()
set(_tovanahook_dll "bin/tovanahook${_tovanahook_suffix}.dll")
set(_tovanahook_runtime bin/tovanahook.dll bin/tovanahook64.dll
                        bin/tovanahook-companion32.exe bin/tovanahook-companion64.exe)

# "file|what it is for" for every file the package hands out.
set(_tovanahook_needed
    "include/tovanahook.h|the header"
    "${_tovanahook_implib}|the import library of ${tovanahook_BITS}-bit projects for this linker"
    "bin/tovanahook.dll|the 32-bit library, loaded by 32-bit hosts and by tovanahook-companion32.exe"
    "bin/tovanahook64.dll|the 64-bit library, loaded by 64-bit hosts and by tovanahook-companion64.exe"
    "bin/tovanahook-companion32.exe|the companion that serves windows of 32-bit processes for 64-bit hosts"
    "bin/tovanahook-companion64.exe|the companion that serves windows of 64-bit processes for 32-bit hosts")
foreach(_tovanahook_entry IN LISTS _tovanahook_needed)
  string(REPLACE "|" ";" _tovanahook_entry "${_tovanahook_entry}")
  list(GET _tovanahook_entry 0 _tovanahook_file)
  list(GET _tovanahook_entry 1 _tovanahook_what)
  if(NOT EXISTS "${_tovanahook_prefix}/${_tovanahook_file}")
    set(tovanahook_FOUND FALSE)
    set(tovanahook_NOT_FOUND_MESSAGE
        "the SDK at ${_tovanahook_prefix} has no ${_tovanahook_file} (${_tovanahook_what}); unpack or install the whole SDK again")
    foreach(_v prefix suffix implib dll runtime needed entry file what)
      unset(_tovanahook_${_v})
    endforeach()
    return()
  endif()
endforeach()

set(tovanahook_RUNTIME_FILES "")
foreach(_tovanahook_file IN LISTS _tovanahook_runtime)
  list(APPEND tovanahook_RUNTIME_FILES "${_tovanahook_prefix}/${_tovanahook_file}")
endforeach()

if(NOT TARGET tovanahook::tovanahook)
  add_library(tovanahook::tovanahook SHARED IMPORTED)
  set_target_properties(tovanahook::tovanahook PROPERTIES
    IMPORTED_LOCATION "${_tovanahook_prefix}/${_tovanahook_dll}"
    IMPORTED_IMPLIB "${_tovanahook_prefix}/${_tovanahook_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_tovanahook_prefix}/include"
    # What the functions below copy and install.
    TOVANAHOOK_RUNTIME_FILES "${tovanahook_RUNTIME_FILES}")
endif()

function(tovanahook_copy_runtime target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "tovanahook_copy_runtime: ${target} is not a target")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            "$<TARGET_PROPERTY:tovanahook::tovanahook,TOVANAHOOK_RUNTIME_FILES>" $<TARGET_FILE_DIR:${target}>
    COMMENT "Copying tovanahook.dll, tovanahook64.dll and the companions beside ${target}"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

function(tovanahook_install_runtime)
  cmake_parse_arguments(PARSE_ARGV 0 _arg "" "DESTINATION;COMPONENT" "")
  if(NOT _arg_DESTINATION)
    set(_arg_DESTINATION bin)
  endif()
  set(_component "")
  if(_arg_COMPONENT)
    set(_component COMPONENT ${_arg_COMPONENT})
  endif()
  set(_dlls "")
  set(_programs "")
  get_target_property(_files tovanahook::tovanahook TOVANAHOOK_RUNTIME_FILES)
  foreach(_file IN LISTS _files)
    if(_file MATCHES "\\.exe$")
      list(APPEND _programs "${_file}")
    else()
      list(APPEND _dlls "${_file}")
    endif()
  endforeach()
  install(FILES ${_dlls} DESTINATION ${_arg_DESTINATION} ${_component})
  install(PROGRAMS ${_programs} DESTINATION ${_arg_DESTINATION} ${_component})
endfunction()

foreach(_v prefix suffix implib dll runtime needed entry file what)
  unset(_tovanahook_${_v})
endforeach()
