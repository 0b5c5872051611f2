# Compiler flags shared by every target.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra)
# GCC 12 reports -Wrestrict inside std::string's operator+ in optimised builds, where nothing overlaps
# (GCC bug 105651, mended in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
# The test build (Debug, as scripts/test makes it) is the strict one. Optimised builds keep warnings as
# warnings.
if(KELVOR_BUILD_TESTS)
  add_compile_options(-Wshadow -Wpedantic $<$<CONFIG:Debug>:-Werror>)
endif()

# lld links the large sanitized test executables in less than half the CPU time of ld.bfd.
find_program(KELVOR_LLD ld.lld)
if(KELVOR_LLD)
  add_link_options(-fuse-ld=lld)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # ccache caches a compilation that uses a precompiled header (the test executables' one) only when told
  # to trust it; no source uses __DATE__ or __TIME__.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CCACHE_PROGRAM})
endif()

if(KELVOR_SANITIZE)
  string(REPLACE "," ";" _kelvor_sanitizers "${KELVOR_SANITIZE}")
  foreach(_san IN LISTS _kelvor_sanitizers)
    add_compile_options(-fsanitize=${_san})
    add_link_options(-fsanitize=${_san})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # A position-dependent link drops the dynamic relocations of the sanitized programs: a third of each
  # file (130 MB of the web server's 410 MB), and their processing at every start of a program.
  add_link_options(-no-pie)
  if("thread" IN_LIST _kelvor_sanitizers AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that ThreadSanitizer does not model the fences inside Boost.Asio; that is no fault of ours.
    add_compile_options(-Wno-error=tsan)
  endif()
endif()

# Factor on the time limits of the browser tests, of the module tests' waits (tests/support/TestTimeScale.hpp)
# and of the numpy check of ten million samples, which were sized for AddressSanitizer. Under ThreadSanitizer the same machine took 1.3 times as long for the check and
# the whole browser suite, up to 1.9 times for single browser tests and twice as long from a write to the
# value shown; on a loaded machine that reached the limits.
set(KELVOR_TEST_TIME_SCALE 1)
if("thread" IN_LIST _kelvor_sanitizers)
  set(KELVOR_TEST_TIME_SCALE 2)
  # The product's own limit on a late data server (src/base/BuildTimeScale.hpp) takes the same factor; other
  # builds leave it out, so that their compile commands stay as they are.
  add_compile_definitions(KELVOR_BUILD_TIME_SCALE=${KELVOR_TEST_TIME_SCALE})
endif()
