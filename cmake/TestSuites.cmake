# Registers a GoogleTest program with CTest a few test suites at a time: run after each link (script
# mode), it lists the program's tests and writes one CTest test per group of up to TEST_GROUP_SIZE
# suites that follow one another in the listing, named after them ("SuiteA+SuiteB+..."), running the
# program with --gtest_filter=SuiteA.*:SuiteB.*:...
#
# Groups rather than a process per suite: starting a sanitizer-built test program and ending it
# (relocations, the sanitizers' start-up, the leak check at exit) costs about a quarter of a
# CPU-second on an idle machine and three times that on a busy one, which at a process per suite was
# most of the test step's CPU time for the small suites (docs/building.md). Suites run one after
# another in one process as GoogleTest runs them by default, so none may depend on another having
# run, or not, before it. `ctest -R Suite` still finds a suite's group; to run one suite or test, run
# the program with --gtest_filter=<Suite>.* or <Suite>.<Test>.
#
# Variables: TEST_EXECUTABLE, TEST_LABEL, TEST_TIMEOUT, TEST_WORKING_DIRECTORY, CTEST_FILE,
# TEST_GROUP_SIZE (1: a process per suite), TEST_GROUP_COST (CTest's COST of a group: the higher,
# the sooner it starts).

cmake_policy(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${listed}):\n${listing}${listing_errors}")
endif()

# The suites that run for minutes start first: a clean tree has no timings of its own for CTest to
# order by, and one of them started last keeps the run going long after the others have ended.
set(long_suites ProgramTourPhone ProgramTourTablet ProgramTest TrailerPlayerTest OddFeedValues MoviePlayerTest)

string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(group "")
function(add_group)
  if(NOT group)
    return()
  endif()
  string(REPLACE ";" "+" name "${group}")
  list(TRANSFORM group APPEND ".*" OUTPUT_VARIABLE patterns)
  string(REPLACE ";" ":" filter "${patterns}")
  string(APPEND script
    "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES LABELS [==[${TEST_LABEL}]==] TIMEOUT ${TEST_TIMEOUT}"
    " WORKING_DIRECTORY [==[${TEST_WORKING_DIRECTORY}]==])\n")
  if(group IN_LIST long_suites)
    string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES COST 1000)\n")
  elseif(TEST_GROUP_COST)
    string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES COST ${TEST_GROUP_COST})\n")
  endif()
  set(script "${script}" PARENT_SCOPE)
  set(group "" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  # Suite lines start at the first column and end with a dot (typed suites add "  # TypeParam = ...").
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite IN_LIST long_suites)
      # A long suite is a test of its own, so that CTest can start it first.
      add_group()
      set(group "${suite}")
      add_group()
    else()
      list(APPEND group "${suite}")
      list(LENGTH group size)
      if(size GREATER_EQUAL TEST_GROUP_SIZE)
        add_group()
      endif()
    endif()
  endif()
endforeach()
add_group()
file(WRITE "${CTEST_FILE}" "${script}")
