# CMake generated Testfile for 
# Source directory: /work/main/samples
# Build directory: /work/main/build/cross/samples
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
