# find_package(tovanahook CONFIG) from an installed SDK (lib/cmake/tovanahook/):
# the imported target tovanahook::tovanahook carries the header folder, the
# import library for the project's linker and the DLL's location, so that
# $<TARGET_RUNTIME_DLLS:...> or install(IMPORTED_RUNTIME_ARTIFACTS ...) can
# copy the DLL beside the host's executable.
get_filename_component(_tovanahook_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
foreach(_tovanahook_file bin/tovanahook.dll include/tovanahook.h lib/libtovanahook.dll.a lib/tovanahook.lib)
  if(NOT EXISTS "${_tovanahook_prefix}/${_tovanahook_file}")
    set(tovanahook_FOUND FALSE)
    set(tovanahook_NOT_FOUND_MESSAGE "the SDK at ${_tovanahook_prefix} has no ${_tovanahook_file}")
    unset(_tovanahook_prefix)
    return()
  endif()
endforeach()
unset(_tovanahook_file)
if(NOT TARGET tovanahook::tovanahook)
  add_library(tovanahook::tovanahook SHARED IMPORTED)
  # Both import libraries serve GNU ld; only the .lib is marked for the
  # platform's linker under /SAFESEH.
  if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(_tovanahook_implib "${_tovanahook_prefix}/lib/tovanahook.lib")
  else()
    set(_tovanahook_implib "${_tovanahook_prefix}/lib/libtovanahook.dll.a")
  endif()
  set_target_properties(tovanahook::tovanahook PROPERTIES
    IMPORTED_LOCATION "${_tovanahook_prefix}/bin/tovanahook.dll"
    IMPORTED_IMPLIB "${_tovanahook_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_tovanahook_prefix}/include")
  unset(_tovanahook_implib)
endif()
unset(_tovanahook_prefix)
