# The button's bitmaps, drawn at build time from their description
# (resources/bitmaps.py) into DIR: the library's build and the native tests'
# both make them this way. Sets OUT to the files and adds TARGET, which makes
# them.
include_guard(GLOBAL)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
get_filename_component(tovana_bitmaps_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(tovana_draw_bitmaps target dir out)
  set(root ${tovana_bitmaps_root})
  set(files start_fill stop_fill start_left stop_left start_arrow stop_arrow)
  list(TRANSFORM files PREPEND ${dir}/)
  list(TRANSFORM files APPEND .bmp)
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND Python3::Interpreter ${root}/resources/bitmaps.py ${dir}
    DEPENDS ${root}/resources/bitmaps.py
    COMMENT "Drawing the button bitmaps")
  add_custom_target(${target} DEPENDS ${files})
  set(${out} ${files} PARENT_SCOPE)
endfunction()
