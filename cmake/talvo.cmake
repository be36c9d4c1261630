# Helpers that keep each folder's CMakeLists.txt to a few lines.
#
# talvo_library(NAME [DEPS lib...])
#   A static library of every .cpp in the calling folder except *_test.cpp, *_bench.cpp,
#   *_fuzz.cpp and *_main.cpp. A folder with no such source gives an INTERFACE library.
# talvo_tests(NAME [DEPS lib...])
#   One GoogleTest program of every *_test.cpp in the folder, registered with CTest.
# talvo_benchmarks(NAME [DEPS lib...])
#   One Google Benchmark program of every *_bench.cpp in the folder (not run by CTest).
# talvo_fuzzer(NAME SOURCE file [DEPS lib...])
#   A fuzz target: with clang a libFuzzer binary; with g++ a replay driver over a corpus
#   and generated inputs, run by CTest for a bounded time.

function(talvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|bench|fuzz|main)\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(talvo_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
    ENVIRONMENT "TALVO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};TALVO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

function(talvo_benchmarks name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT TALVO_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

function(talvo_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}
                 ${CMAKE_SOURCE_DIR}/tools/fuzz/replay_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_test(NAME ${name} COMMAND ${name} --seconds 20 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()
