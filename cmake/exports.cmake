# The export definition for x86-64, made from host/tovanahook.def: the same
# names at the same ordinals, each under its plain name. x86-64 has one
# calling convention and no stdcall decoration, so
#   _TovanaWindowCaptionHookProc@12 = TovanaWindowCaptionHookProc@12 @9
# becomes
#   TovanaWindowCaptionHookProc @9
include_guard(GLOBAL)

function(tovana_plain_name decorated out)
  string(REGEX REPLACE "^_" "" name "${decorated}")
  string(REGEX REPLACE "@[0-9]+$" "" name "${name}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Writes the text to the file only when it changes, so that a new configure
# does not make what depends on the file again.
function(tovana_write_if_changed path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
endfunction()

function(tovana_write_plain_def source target library)
  file(STRINGS ${source} lines)
  set(text "; Made from host/tovanahook.def by cmake/exports.cmake: the exports of ${library}.\n")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^LIBRARY")
      string(APPEND text "LIBRARY ${library}\n")
    elseif(line MATCHES "^EXPORTS")
      string(APPEND text "EXPORTS\n")
    elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_@]*)[ \t]*(=[ \t]*[A-Za-z_][A-Za-z0-9_@]*)?[ \t]+(@[0-9]+)$")
      tovana_plain_name("${CMAKE_MATCH_1}" name)
      string(APPEND text "  ${name} ${CMAKE_MATCH_3}\n")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^;")
      message(FATAL_ERROR "exports.cmake: cannot read the export line '${line}' of ${source}")
    endif()
  endforeach()
  tovana_write_if_changed(${target} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
