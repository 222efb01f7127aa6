# The build refuses an include between folders that the layer table
# (scripts/include-layers) forbids: every source folder's headers and sources
# are exported from the project root, so the compiler alone would accept any
# include; the check runs again whenever a source, the table or the checker
# changes, and a refused include fails the build like a compile error.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(orvel_include_check)
  set(globs)
  foreach(dir IN LISTS ARGN)
    list(APPEND globs ${PROJECT_SOURCE_DIR}/${dir}/*.h ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  set(stamp ${PROJECT_BINARY_DIR}/include-check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-includes ${PROJECT_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/scripts/include-layers ${PROJECT_SOURCE_DIR}/scripts/check-includes
    COMMENT "Checking includes against the layer table"
    VERBATIM)
  add_custom_target(orvel_include_check ALL DEPENDS ${stamp})
endfunction()
