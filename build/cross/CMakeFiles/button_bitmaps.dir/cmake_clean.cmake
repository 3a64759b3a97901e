file(REMOVE_RECURSE
  "CMakeFiles/button_bitmaps"
  "bitmaps/start_arrow.bmp"
  "bitmaps/start_fill.bmp"
  "bitmaps/start_left.bmp"
  "bitmaps/stop_arrow.bmp"
  "bitmaps/stop_fill.bmp"
  "bitmaps/stop_left.bmp"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/button_bitmaps.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
