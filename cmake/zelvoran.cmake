# SPDX-License-Identifier: MIT
# Helpers shared by the tests, benchmarks and fuzz targets.

# zelvoran_add_test(NAME <name> SOURCES <files...>): a GoogleTest executable on the kit and the
# test support library, its tests registered one by one with CTest.
function(zelvoran_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE zelvoran_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    ZELVORAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZELVORAN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# zelvoran_add_benchmark(NAME <name> SOURCES <files...>): a Google Benchmark executable on the
# kit and the test machine.
function(zelvoran_add_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE zelvoran_testing benchmark::benchmark)
  target_compile_definitions(${ARG_NAME} PRIVATE
    ZELVORAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZELVORAN_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# zelvoran_add_fuzzer(NAME <name> SOURCES <files...>): a libFuzzer target on the kit and the
# test machine.
function(zelvoran_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE zelvoran_testing)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
