# Each layer is one library built from every source file under its folders.
# A layer sees its own headers and those of the layers below it, never above:
# Platform <- Source <- Shared/Phone/Tablet/Accessibility <- App.
function(mb_layer_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.c")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Test programs: one per layer, registered test by test with a label.
function(mb_test_program name label)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${ARGN})
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE test_support GTest::gtest GTest::gmock)
  mb_precompile_headers(${name} <gtest/gtest.h>)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label} TIMEOUT 300
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()

# Precompiled headers (MB_PCH, on in the presets of CMakePresets.json): the standard library headers
# most files include, the two headers nearly every file reaches (NSObject, Value), and GoogleTest in
# test programs, are parsed once per target instead of once per file. They are included into every
# file of the target, so a file that forgets one of these includes still compiles there; builds
# without MB_PCH (the usual development tree) catch that.
set(MB_PCH_HEADERS <algorithm> <atomic> <cstdint> <functional> <map> <memory> <mutex> <optional>
  <string> <string_view> <vector> [["Foundation/NSObject.h"]] [["Foundation/Value.h"]])
function(mb_precompile_headers target)
  if(MB_PCH)
    target_precompile_headers(${target} PRIVATE ${MB_PCH_HEADERS} ${ARGN})
  endif()
endfunction()
