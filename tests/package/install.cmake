# Installs the build into a fresh prefix and checks what the tree holds: the tool and not
# the demo program in bin/, the public header alone in include/. The consumers' build goes
# too, since it keeps what it found in the package files of the previous run.
#   cmake -DBUILD=<build dir> -DPREFIX=<prefix> -DCONSUMERS=<consumers' build dir>
#         -DEXE=<executable suffix> -P install.cmake
file(REMOVE_RECURSE ${PREFIX} ${CONSUMERS})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
# A shared library's runtime part goes to bin/ on Windows.
file(GLOB programs RELATIVE ${PREFIX}/bin ${PREFIX}/bin/*)
list(FILTER programs EXCLUDE REGEX "\\.dll$")
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
if(NOT programs STREQUAL "ton${EXE}" OR NOT headers STREQUAL "sound/Ton.h")
  message(FATAL_ERROR "the install tree holds bin/{${programs}} and include/{${headers}}, "
    "expected bin/{ton${EXE}} and include/{sound/Ton.h}")
endif()
