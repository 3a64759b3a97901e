file(REMOVE_RECURSE
  "../bin/tovana-target.exe"
  "../bin/tovana-target.pdb"
  "../lib/libtovana-target.dll.a"
  "CMakeFiles/tovana-target.dir/target.cpp.obj"
  "CMakeFiles/tovana-target.dir/target.cpp.obj.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tovana-target.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
