# Registers a GoogleTest program with CTest one test suite at a time: run after each link (script
# mode), it lists the program's tests and writes one CTest test per suite, running the program with
# --gtest_filter=<Suite>.*.
#
# A suite per process rather than a test per process: starting a sanitizer-built test program costs
# about half a CPU-second (relocations, the sanitizers' start-up, the leak check at exit), which at a
# process per test was most of the test step's CPU time. A suite's tests share one fixture type and
# one file, so they are written to run one after another, as GoogleTest runs them by default. To run
# one test, run the program with --gtest_filter=<Suite>.<Test>.
#
# Variables: TEST_EXECUTABLE, TEST_LABEL, TEST_TIMEOUT, TEST_WORKING_DIRECTORY, CTEST_FILE.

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
foreach(line IN LISTS lines)
  # Suite lines start at the first column and end with a dot (typed suites add "  # TypeParam = ...").
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES LABELS [==[${TEST_LABEL}]==] TIMEOUT ${TEST_TIMEOUT}"
      " WORKING_DIRECTORY [==[${TEST_WORKING_DIRECTORY}]==])\n")
    if(suite IN_LIST long_suites)
      string(APPEND script "set_tests_properties([=[${suite}]=] PROPERTIES COST 1000)\n")
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
