# Helpers shared by every tests/<folder>/CMakeLists.txt.
include(GoogleTest)

# Nearly every test program is one source file that parses gtest and the same
# standard headers, and building the tests cost more than building the
# programs. The headers are parsed once into a precompiled header all test
# programs share, and test code is compiled without optimisation (the code
# under test keeps the build's flags). Both must be built with the same flags,
# hence one target they all reuse.
set(ORVEL_TEST_CODE_OPTIONS -O0)
function(orvel_test_pch_target)
  if(TARGET orvel_test_pch)
    return()
  endif()
  # A program, not a library, so that it is compiled for an executable exactly
  # as the test programs are (a header built for a library is refused).
  set(src ${PROJECT_BINARY_DIR}/orvel_test_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Builds the precompiled header of the test programs.\nint main() { return 0; }\n")
  endif()
  add_executable(orvel_test_pch ${src})
  target_link_libraries(orvel_test_pch PRIVATE GTest::gtest Threads::Threads)
  target_include_directories(orvel_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(orvel_test_pch PRIVATE ${ORVEL_TEST_CODE_OPTIONS})
  target_precompile_headers(orvel_test_pch PRIVATE
    <gtest/gtest.h> <string> <string_view> <vector> <filesystem> <fstream> <sstream>
    <thread> <chrono>)
endfunction()

# orvel_add_gtest(<name> SOURCES a.cpp b.cpp LIBS lib1 lib2)
# Unit tests carry the label "unit" so the sanitizer run can select them.
function(orvel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  orvel_test_pch_target()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVEL_TEST_CODE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM orvel_test_pch)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

# orvel_add_pytest(<name> <file.py> [LABELS ...] [TIMEOUT secs])
# Integration tests drive the built programs with real peers; they run with
# Debian's python3 (which has pytest) and learn the build folder from ORVEL_BUILD.
# The label "sanitizer" makes scripts/test run them against the ASan+UBSan
# build as well. The plug-in tests/pylib/ctest_skips.py names every skipped
# test in the output and ends a file whose tests were all skipped with 77,
# which CTest then counts as skipped.
function(orvel_add_pytest name file)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider -p ctest_skips ${CMAKE_CURRENT_SOURCE_DIR}/${file}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES
    LABELS "integration;${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    SKIP_RETURN_CODE 77
    ENVIRONMENT "ORVEL_BUILD=${PROJECT_BINARY_DIR};ORVEL_SOURCE=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/pylib")
endfunction()
