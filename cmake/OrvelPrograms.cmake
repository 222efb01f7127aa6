# The programs of the suite, as installed into the program folder.
#
# orvel_install_programs(<target>...) installs each program and adds its
# name to the suite's list, also when this build does not make it (the
# windowed programs need wxWidgets): an installation may hold a program of
# another build. The command plug-in refuses to run any program of the list
# (orvel_write_suite_programs writes it for the plug-in's library).
function(orvel_install_programs)
  foreach(program IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY ORVEL_SUITE_PROGRAMS ${program})
    if(TARGET ${program})
      get_target_property(output ${program} OUTPUT_NAME)
      if(output AND NOT output STREQUAL program)
        message(FATAL_ERROR "${program}: a program of the suite keeps its target's name")
      endif()
      install(TARGETS ${program} RUNTIME DESTINATION .)
      set_property(GLOBAL APPEND PROPERTY ORVEL_INSTALLED_TARGETS ${program})
    endif()
  endforeach()
endfunction()

# Writes the list as C++ string literals, one per line, sorted.
function(orvel_write_suite_programs file)
  get_property(programs GLOBAL PROPERTY ORVEL_SUITE_PROGRAMS)
  list(REMOVE_DUPLICATES programs)
  list(SORT programs)
  set(text "// Written by cmake/OrvelPrograms.cmake from the installed programs.\n")
  foreach(program IN LISTS programs)
    string(APPEND text "\"${program}\",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# The targets this build installs, one per line: what the quick start builds
# before it installs, so that it needs no test to be built.
function(orvel_write_installed_targets file)
  get_property(targets GLOBAL PROPERTY ORVEL_INSTALLED_TARGETS)
  list(REMOVE_DUPLICATES targets)
  list(SORT targets)
  list(JOIN targets "\n" text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n" @ONLY)
endfunction()
