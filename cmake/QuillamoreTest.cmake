include(GoogleTest)

# quillamore_add_test(NAME [ENGINE] SOURCES src... [LIBS lib...] [ENVIRONMENT VAR=value...]
#                     [RESOURCE_LOCK name...] [PROPERTIES name value...])
# One GoogleTest executable whose cases ctest lists one by one, each run with the environment given.
# Cases holding the same resource lock never run at the same time (ctest runs cases in parallel).
# PROPERTIES are further test properties of every case (such as FIXTURES_REQUIRED). ENGINE: the
# program runs on the engine stand-in, with its test engine, and a case fails when the stand-in
# reports a use of the engine's interface that the real engine does not allow.
function(quillamore_add_test name)
  cmake_parse_arguments(ARG "ENGINE" "" "SOURCES;LIBS;ENVIRONMENT;RESOURCE_LOCK;PROPERTIES"
                        ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_ENGINE)
    set(main quillamore::engine_test_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ${main})
  set(properties TIMEOUT 120)
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# quillamore_add_driver_test(NAME PROGRAM target SCENARIO file [WORKDIR dir] [TIMEOUT seconds])
# A black-box test: the Dart-side driver runs one scenario against the program over the bridge.
# In a cross build the program runs through the cross-compiling emulator (Wine).
function(quillamore_add_driver_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;SCENARIO;WORKDIR;TIMEOUT" "" ${ARGN})
  set(command ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/driver.py
              --program $<TARGET_FILE:${ARG_PROGRAM}>)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND command --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  if(ARG_WORKDIR)
    list(APPEND command --workdir ${ARG_WORKDIR})
  endif()
  add_test(NAME ${name} COMMAND ${command} ${ARG_SCENARIO})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
