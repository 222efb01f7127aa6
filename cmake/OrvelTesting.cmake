# Helpers shared by every tests/<folder>/CMakeLists.txt.
include(GoogleTest)

# orvel_add_gtest(<name> SOURCES a.cpp b.cpp LIBS lib1 lib2)
# Unit tests carry the label "unit" so the sanitizer run can select them.
function(orvel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

# orvel_add_pytest(<name> <file.py> [LABELS ...] [TIMEOUT secs])
# Integration tests drive the built programs with real peers; they run with
# Debian's python3 (which has pytest) and learn the build folder from ORVEL_BUILD.
# The label "sanitizer" makes scripts/test run them against the ASan+UBSan
# build as well.
function(orvel_add_pytest name file)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/${file}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES
    LABELS "integration;${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "ORVEL_BUILD=${PROJECT_BINARY_DIR};ORVEL_SOURCE=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
endfunction()
