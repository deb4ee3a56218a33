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

# In the sanitizer trees, code that only drives the libraries (the test programs, the benchmarks, the
# fuzzing harnesses) is compiled without optimisation. It runs little next to the libraries it calls,
# which keep -O1 for the tests' speed; optimising it under the sanitizers was a sixth of CI's compile
# time (docs/building.md).
function(mb_driver_code target)
  if(MB_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# Test programs: one per layer, registered a few suites at a time with a label (cmake/TestSuites.cmake
# says why).
set(MB_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)
function(mb_test_program name label)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${ARGN})
  add_executable(${name} ${found})
  # In the presets' unity builds test files are batched like the libraries' (a batch of test files
  # costs about a quarter of compiling them one by one), so their file-local helpers and fixtures
  # need names of their own within the program (Scripts/check_unity_names.py).
  target_link_libraries(${name} PRIVATE test_support GTest::gtest GTest::gmock)
  mb_driver_code(${name})
  mb_precompile_headers(${name} <gtest/gtest.h>)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  # Eight suites to a process (cmake/TestSuites.cmake says why). The tools' suites start programs and
  # servers and run for seconds each: four to a process, started before the light groups, so that
  # none is left running alone at the end of a run. The stress suites, which run for seconds each and
  # alone under ThreadSanitizer too: one to a process.
  set(group_size 8)
  set(group_cost 0)
  if(label STREQUAL "tools")
    set(group_size 4)
    set(group_cost 100)
  elseif(label STREQUAL "stress")
    set(group_size 1)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_LABEL=${label} -D TEST_GROUP_SIZE=${group_size} -D TEST_GROUP_COST=${group_cost}
            -D TEST_TIMEOUT=1800 -D TEST_WORKING_DIRECTORY=${PROJECT_SOURCE_DIR} -D CTEST_FILE=${ctest_file}
            -P ${MB_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  # A program not built (a tree that builds only some) shows as one failing test, unless filtered out.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\n"
    "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
