# Every library comes from Debian's packages (see scripts/install-deps).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS log log_setup program_options thread filesystem regex
             date_time serialization iostreams random)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
if(KELVOR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KELVOR_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPARSERX REQUIRED IMPORTED_TARGET muparserx)
