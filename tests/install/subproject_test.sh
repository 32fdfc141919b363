#!/bin/sh
# A parent project that adds this one with add_subdirectory keeps its own
# flags, C++ standard, build type, output folders and tests: configured in a
# temporary folder, the parent checks what it sees.
# Usage: subproject_test.sh SOURCE_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/parent"
echo 'int main() { return 0; }' >"$work/parent/main.cpp"
cat >"$work/parent/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(parent CXX)
add_subdirectory("$1" bmp)
add_executable(parent main.cpp)
get_directory_property(options COMPILE_OPTIONS)
get_target_property(parent_options parent COMPILE_OPTIONS)
get_target_property(bmpx_folder bmpx RUNTIME_OUTPUT_DIRECTORY)
foreach(leak options parent_options CMAKE_CXX_STANDARD CMAKE_BUILD_TYPE
        CMAKE_RUNTIME_OUTPUT_DIRECTORY CMAKE_LIBRARY_OUTPUT_DIRECTORY bmpx_folder)
  if(\${leak})
    message(FATAL_ERROR "the parent sees \${leak} = \${\${leak}}")
  endif()
endforeach()
if(BMP_TESTS OR TARGET runtime_loader_test)
  message(FATAL_ERROR "the parent builds the project's tests")
endif()
get_target_property(features bmp_runtime INTERFACE_COMPILE_FEATURES)
if(NOT features MATCHES "cxx_std_20")
  message(FATAL_ERROR "the runtime does not ask its users for C++20")
endif()
END
cmake -S "$work/parent" -B "$work/build" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
echo "the parent project sees nothing of the project's settings"
