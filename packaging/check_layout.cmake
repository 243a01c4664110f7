# Installs the build BUILD into an empty folder PREFIX and fails unless the folder then holds
# exactly the files EXPECTED lists (one path relative to the folder per line), naming every file
# that is missing and every one that should not be there.
#   cmake -DBUILD=DIR -DPREFIX=DIR -DEXPECTED=FILE -P check_layout.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed: ${result}")
endif()

file(STRINGS "${EXPECTED}" expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
set(missing ${expected})
if(installed)
  list(REMOVE_ITEM missing ${installed})
endif()
set(extra ${installed})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  list(JOIN missing ", " missing)
  list(JOIN extra ", " extra)
  message(FATAL_ERROR "The release folder ${PREFIX} differs from the release.\n"
                      "  missing: ${missing}\n  not part of a release: ${extra}")
endif()
list(LENGTH installed count)
message(STATUS "The release folder holds the ${count} files of a release")
