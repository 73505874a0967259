# Shared helpers for the duel build: warnings, tests with labels, benchmarks.

set(DUEL_WARNINGS -Wall -Wextra -Werror)
set(DUEL_RES_DIR "${CMAKE_SOURCE_DIR}/res")

function(duel_add_subdirectory dir)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory("${CMAKE_SOURCE_DIR}/${dir}")
  endif()
endfunction()

# Our own code is built with warnings as errors.
function(duel_warnings target)
  target_compile_options(${target} PRIVATE ${DUEL_WARNINGS})
endfunction()

# duel_test(NAME LABEL <label> SOURCES ... LIBS ... [ENV ...] [TIMEOUT s])
# One GoogleTest executable; each test case becomes a CTest test with the label.
function(duel_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # test_failure.cpp: a press by path that cannot reach its element fails the test.
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_failure.cpp)
  duel_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE DUEL_TEST_RES_DIR="${DUEL_RES_DIR}"
    DUEL_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(env "SDL_VIDEODRIVER=dummy" "SDL_AUDIODRIVER=dummy" "DUEL_RES_DIR=${DUEL_RES_DIR}" ${T_ENV})
  if(DUEL_SANITIZE)
    list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  # The discovery keeps only the first item of a list property, so the environment is set
  # on the discovered tests by an include file of our own that CTest reads after it.
  set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake")
  file(WRITE "${env_file}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
endfunction()

# duel_bench(NAME SOURCES ... LIBS ...)
# A Google Benchmark program; the plain build also runs it once, briefly, as a smoke test.
# Benchmarks see bench/ and the tests' shared core helpers (temp_dir.h).
function(duel_bench name)
  cmake_parse_arguments(B "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  duel_warnings(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests/core)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE DUEL_TEST_RES_DIR="${DUEL_RES_DIR}"
    DUEL_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(NOT DUEL_SANITIZE)
    add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name}_smoke PROPERTIES LABELS "bench;${B_LABEL}" TIMEOUT 300
      ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;DUEL_RES_DIR=${DUEL_RES_DIR}")
  endif()
endfunction()

include(GoogleTest)
