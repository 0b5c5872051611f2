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
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KELVOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KELVOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # One CTest test per executable: a process per test case cost more than the tests themselves under the
  # sanitizers. Run one case with `bin/<name> --gtest_filter=...`.
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KELVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# kelvor_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark executable.
function(kelvor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  if(KELVOR_BUILD_TESTS)
    # Each benchmark once, briefly, so that one that no longer runs fails the suite; no figure is checked.
    add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001 --benchmark_color=false)
    set_tests_properties(${name}_smoke PROPERTIES
      ENVIRONMENT "KELVOR_BENCH_SMOKE=1;KELVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVOR_BINARY_DIR=${CMAKE_BINARY_DIR}"
      FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
  endif()
endfunction()

# kelvor_unity_batches(<target>): compiles the target's files in batches of eight. Most of a file's cost is
# its Boost headers; a batch parses them once. Names at namespace scope (anonymous ones too) must then be
# unique within the target; a file that cannot be batched is marked SKIP_UNITY_BUILD_INCLUSION.
function(kelvor_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# kelvor_folder_library(<name> [DEPS ...]): the library of one src/ folder, built from every .cpp in it.
function(kelvor_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    kelvor_library(${name} SOURCES ${_sources} DEPS ${ARG_DEPS})
    get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    if(_folder IN_LIST KELVOR_UNITY_LAYERS)
      kelvor_unity_batches(${name})
    endif()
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
