# Registers a GoogleTest executable's tests with CTest, one CTest test per suite or per test case.
#
# Every CTest test is a process of its own, and starting one costs far more than most of our test
# cases take: a sanitized test executable spends a third of a second relocating, registering and
# finally leak-scanning its globals. One process per suite runs the same test cases at a third of
# the processes; -DVARDELLO_TEST_SUITES=OFF registers each test case instead, which the
# ThreadSanitizer run uses to pick the tests that compare one thread with many by name.
#
# The executables link without position independence: a PIE test executable made the dynamic
# loader apply a million relocations to the sanitizers' check data at every start.

option(VARDELLO_TEST_SUITES "Register each GoogleTest suite as one CTest test (else each test case)" ON)
set(VARDELLO_GTEST_SUITES_LISTER ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_list.cmake)

# vardello_gtests(TARGET [WORKING_DIRECTORY dir] [LABELS label...] [TIMEOUT seconds per test case])
# A suite's time limit is the per-case limit times its number of test cases.
function(vardello_gtests target)
  cmake_parse_arguments(G "" "WORKING_DIRECTORY;TIMEOUT" "LABELS" ${ARGN})
  if(NOT G_WORKING_DIRECTORY)
    set(G_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 60)
  endif()
  target_link_options(${target} PRIVATE -no-pie)
  if(NOT VARDELLO_TEST_SUITES)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${G_WORKING_DIRECTORY}
                         PROPERTIES LABELS "${G_LABELS}" TIMEOUT ${G_TIMEOUT})
    return()
  endif()
  # CTest reads this file with the test list; the suites come from the executable as built then.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${VARDELLO_GTEST_SUITES_LISTER}]==])
vardello_add_suites(
  [==[${target}]==]
  [==[$<TARGET_FILE:${target}>]==]
  [==[${G_WORKING_DIRECTORY}]==]
  [==[${G_LABELS}]==]
  [==[${G_TIMEOUT}]==]
  [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_list.txt]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
