# kelvor_library(<name> SOURCES ... [DEPS ...]): a static library of one src/ folder.
# Headers are included from src/, e.g. #include "base/Exception.hpp".
function(kelvor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# kelvor_test(<name> SOURCES ... [DEPS ...]): a GoogleTest executable registered with CTest.
function(kelvor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test files compile in batches: they share their heavy headers, which cost more than the tests. Names at
  # namespace scope must therefore be unique within a folder.
  kelvor_unity_batches(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  # The checkout's paths come from kelvor_checkout_paths (support/CheckoutPaths.hpp), never from a definition:
  # that keeps the compile lines free of them, so that a clone at another path reuses the compiler cache.
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvor_checkout_paths GTest::gtest GTest::gmock
                        GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM kelvor_test_headers)
  # One CTest test per executable: a process per test case cost more than the tests themselves under the
  # sanitizers. Run one case with `bin/<name> --gtest_filter=...`.
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KELVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# kelvor_test_each_case(<executable> <suite> SOURCE <file> COST <s> [TIMEOUT <s>] [LABELS <label>...]): every
# TEST_F(<suite>, <case>)
# of the source as a CTest test of its own, <executable>.<suite>.<case>, so that cases which wait minutes on a
# simulated instrument run beside each other instead of one after another. The cases are read from the source, so
# a new one is never left out; the executable's own test must leave the suite out (GTEST_FILTER=-<suite>.*).
# COST is about what a case takes under the sanitizers: a run with no timings of its own yet (a fresh clone)
# starts the longest tests first, as CTest starts tests in the order of their cost.
function(kelvor_test_each_case executable suite)
  cmake_parse_arguments(ARG "" "SOURCE;COST;TIMEOUT" "LABELS" ${ARGN})
  get_filename_component(_source ${ARG_SOURCE} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_source})
  file(STRINGS ${_source} _cases REGEX "^TEST_F\\(${suite}, ")
  if(NOT _cases)
    message(FATAL_ERROR "${_source}: no TEST_F(${suite}, ...) at the start of a line")
  endif()
  foreach(_case IN LISTS _cases)
    string(REGEX REPLACE "^TEST_F\\(${suite}, ([A-Za-z0-9_]+)\\).*" "\\1" _case "${_case}")
    set(_test ${executable}.${suite}.${_case})
    add_test(NAME ${_test} COMMAND ${executable} --gtest_color=no --gtest_filter=${suite}.${_case})
    set_tests_properties(${_test} PROPERTIES ENVIRONMENT "KELVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}" COST ${ARG_COST})
    if(ARG_TIMEOUT)
      set_tests_properties(${_test} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_LABELS)
      set_tests_properties(${_test} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()

# kelvor_test_own_suites(<executable> <suite>...): each suite as a CTest test of its own, <executable>.<suite>,
# beside the executable's test, which leaves them out; for folders whose whole run nears the time limit on a
# busy machine.
function(kelvor_test_own_suites executable)
  list(TRANSFORM ARGN APPEND ".*" OUTPUT_VARIABLE _filters)
  string(REPLACE ";" ":" _filters "${_filters}")
  set_tests_properties(${executable} PROPERTIES
    ENVIRONMENT "KELVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_FILTER=-${_filters}")
  foreach(_suite IN LISTS ARGN)
    add_test(NAME ${executable}.${_suite} COMMAND ${executable} --gtest_color=no --gtest_filter=${_suite}.*)
    set_tests_properties(${executable}.${_suite} PROPERTIES ENVIRONMENT "KELVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# kelvor_tests_wait(<test>...): tests that spend most of their run waiting on time or on a simulated instrument
# (a third to a half of a core under the sanitizers) join the "waits" group, which scripts/test runs beside the
# others, instead of keeping one of a machine's few slots half idle.
function(kelvor_tests_wait)
  set_tests_properties(${ARGN} PROPERTIES LABELS waits)
endfunction()

# kelvor_benchmark_program(<name>): a Google Benchmark program that groups of benchmarks are added to.
function(kelvor_benchmark_program name)
  add_executable(${name})
  kelvor_unity_batches(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  # The checkout's paths as for the tests (kelvor_test).
  target_link_libraries(${name} PRIVATE kelvor_checkout_paths benchmark::benchmark_main)
  # The benchmarks against the simulator start it from this build tree.
  if(TARGET qoDataServer)
    add_dependencies(${name} qoDataServer)
  endif()
endfunction()

# kelvor_benchmark(<group> SOURCES ... [DEPS ...] [OWN_PROGRAM]): adds a group of benchmarks to the one
# benchmark program kelvor_bench (bench/CMakeLists.txt); one program links once where a program per group
# linked every library again. `kelvor_bench --benchmark_filter=...` runs one group alone (the group's smoke
# test shows the filter: `ctest -N -V -R <group>_smoke`). OWN_PROGRAM builds the group into a program
# <group> of its own, for sources that replace something process-wide, such as operator new.
function(kelvor_benchmark group)
  cmake_parse_arguments(ARG "OWN_PROGRAM" "" "SOURCES;DEPS" ${ARGN})
  set(_program kelvor_bench)
  if(ARG_OWN_PROGRAM)
    set(_program ${group})
    kelvor_benchmark_program(${_program})
  endif()
  target_sources(${_program} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${_program} PRIVATE ${ARG_DEPS})

  # The group's benchmarks by the names its sources register; two groups of a program must not share one.
  set(_names)
  foreach(_source IN LISTS ARG_SOURCES)
    get_filename_component(_source ${_source} ABSOLUTE)
    file(STRINGS ${_source} _registrations REGEX "^BENCHMARK(_CAPTURE)?\\(")
    foreach(_registration IN LISTS _registrations)
      string(REGEX REPLACE "^BENCHMARK(_CAPTURE)?\\(([A-Za-z0-9_]+).*" "\\2" _name "${_registration}")
      list(APPEND _names ${_name})
    endforeach()
  endforeach()
  if(NOT _names)
    message(FATAL_ERROR "${group}: no BENCHMARK(...) at the start of a line in ${ARG_SOURCES}")
  endif()
  list(REMOVE_DUPLICATES _names)
  get_target_property(_taken ${_program} KELVOR_BENCHMARK_NAMES)
  foreach(_name IN LISTS _names)
    if(_taken AND _name IN_LIST _taken)
      message(FATAL_ERROR "${group}: another group of ${_program} has a benchmark ${_name}")
    endif()
  endforeach()
  set_property(TARGET ${_program} APPEND PROPERTY KELVOR_BENCHMARK_NAMES ${_names})

  if(KELVOR_BUILD_TESTS)
    # Each benchmark of the group once, briefly, so that one that no longer runs fails the suite; no figure
    # is checked.
    list(JOIN _names "|" _alternatives)
    add_test(NAME ${group}_smoke COMMAND ${_program} "--benchmark_filter=^(${_alternatives})(/|$)"
             --benchmark_min_time=0.001 --benchmark_color=false)
    set_tests_properties(${group}_smoke PROPERTIES
      ENVIRONMENT "KELVOR_BENCH_SMOKE=1;KELVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVOR_BINARY_DIR=${CMAKE_BINARY_DIR}"
      FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
  endif()
endfunction()

# kelvor_unity_batches(<target>): compiles the target's files in batches of sixteen. Most of a file's cost
# is the code of the templates and inline functions it uses (sanitized, unoptimised) and the parsing of its
# Boost headers; a batch makes both once. Names at namespace scope (anonymous ones too) must then be
# unique within the target; a file that cannot be batched is marked SKIP_UNITY_BUILD_INCLUSION.
function(kelvor_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
endfunction()

# kelvor_folder_library(<name> [DEPS ...]): the library of one src/ folder, built from every .cpp in it.
function(kelvor_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    kelvor_library(${name} SOURCES ${_sources} DEPS ${ARG_DEPS})
    kelvor_unity_batches(${name})
  else()
    # A folder with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kelvor_folder_tests(<name> [DEPS ...]): one test executable of every *Test.cpp in a tests/ folder.
function(kelvor_folder_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    kelvor_test(${name} SOURCES ${_sources} DEPS ${ARG_DEPS})
  endif()
endfunction()
