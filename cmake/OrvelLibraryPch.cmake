# The libraries' sources parse the same standard headers over and over: that
# was a third of their compile time. One precompiled header, built once by a
# static library compiled with exactly the libraries' flags, is reused by
# every library that takes no extra flags of its own (the wx libraries share
# their own header).
set(ORVEL_LIBRARY_PCH_HEADERS
    <string> <string_view> <vector> <filesystem> <cstdint> <algorithm> <system_error> <optional>
    <chrono> <functional> <memory> <mutex> <array> <span> <atomic> <thread> <map> <fstream>)

function(orvel_library_pch)
  set(src ${PROJECT_BINARY_DIR}/orvel_library_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Builds the precompiled header of the libraries.\n")
  endif()
  add_library(orvel_library_pch STATIC ${src})
  target_precompile_headers(orvel_library_pch PRIVATE ${ORVEL_LIBRARY_PCH_HEADERS})
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      target_precompile_headers(${lib} REUSE_FROM orvel_library_pch)
    endif()
  endforeach()
endfunction()
