# Helpers that keep each folder's CMakeLists.txt to a few lines.
#
# talvo_library(NAME [DEPS lib...] [EXCLUDE file.cpp...])
#   A static library of every .cpp in the calling folder except *_test.cpp, *_bench.cpp,
#   *_fuzz.cpp and *_main.cpp. A folder with no such source gives an INTERFACE library.
# talvo_tests(NAME [DEPS lib...] [SOURCES file_test.cpp...] [EXCLUDE file_test.cpp...] [LABELS l]
#             [FAULT_SHIM] [DISPATCHER])
#   One GoogleTest program of every *_test.cpp in the folder (or of the SOURCES given, less
#   any EXCLUDE), registered with CTest. FAULT_SHIM: the tests run a child under the fault
#   library, whose path is TALVO_FAULT_SHIM. DISPATCHER: they run the real Dispatcher
#   (TALVO_DISPATCHER) on post offices made with the admin tool (TALVO_POSTOFFICE_TOOL).
#   Either option also builds those programs before the tests.
# talvo_benchmarks(NAME [DEPS lib...] [DISPATCHER])
#   One Google Benchmark program of every *_bench.cpp in the folder (not run by CTest).
# talvo_fuzzer(NAME SOURCE file [DEPS lib...])
#   A fuzz target: with clang a libFuzzer binary; with g++ a replay driver over a corpus
#   and generated inputs. CTest runs each for TALVO_FUZZ_SECONDS; the target talvo_fuzzers
#   builds them all. With TALVO_FUZZ_COVERAGE (clang) every library is instrumented too.
# talvo_resources(TARGET SCRIPT)
#   Compiles a resource script with the resource compiler (tools/rc, built once) at build
#   time, again whenever the script or a file it includes changes, into a static library
#   TARGET. The library exports `const res::Bundle* Function();`, Function being TARGET in
#   UpperCamelCase (talvo_resources gives TalvoResources), declared in the generated header
#   "<folder>/<TARGET>.h" (for resources/ that is "resources/talvo_resources.h").

function(talvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|bench|fuzz|main)\\.cpp$")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The programs a test or benchmark program runs, named to it by their paths.
function(talvo_programs_for name fault_shim dispatcher)
  if(fault_shim)
    target_compile_definitions(${name} PRIVATE TALVO_FAULT_SHIM="$<TARGET_FILE:talvo_fault_shim>")
    add_dependencies(${name} talvo_fault_shim)
  endif()
  if(dispatcher)
    target_compile_definitions(${name} PRIVATE TALVO_DISPATCHER="$<TARGET_FILE:talvo-dispatcher>"
                               TALVO_POSTOFFICE_TOOL="$<TARGET_FILE:talvo-postoffice>")
    add_dependencies(${name} talvo-dispatcher talvo-postoffice)
  endif()
endfunction()

function(talvo_tests name)
  cmake_parse_arguments(ARG "FAULT_SHIM;DISPATCHER" "LABELS" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  talvo_programs_for(${name} "${ARG_FAULT_SHIM}" "${ARG_DISPATCHER}")
  set(labels "")
  if(ARG_LABELS)
    set(labels LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${labels}
    ENVIRONMENT "TALVO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}\\;TALVO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

function(talvo_benchmarks name)
  cmake_parse_arguments(ARG "DISPATCHER" "" "DEPS" ${ARGN})
  if(NOT TALVO_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  talvo_programs_for(${name} FALSE "${ARG_DISPATCHER}")
endfunction()

function(talvo_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libFuzzer writes the inputs it finds into its first folder: a scratch one in the build
    # tree, so the corpus in the sources stays as committed.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz_scratch/${name})
    file(MAKE_DIRECTORY ${scratch})
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${TALVO_FUZZ_SECONDS} -rss_limit_mb=2048
                                  -print_final_stats=1 ${scratch} ${corpus})
  else()
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE})
    target_link_libraries(${name} PRIVATE fuzz_replay)
    add_test(NAME ${name} COMMAND ${name} --seconds ${TALVO_FUZZ_SECONDS} ${corpus})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  add_dependencies(talvo_fuzzers ${name})
endfunction()

function(talvo_resources target script)
  if(NOT TARGET talvo_rc)
    message(FATAL_ERROR "talvo_resources(${target}) needs the resource compiler (tools/rc) added first")
  endif()
  string(REPLACE "_" ";" words ${target})
  set(function "")
  foreach(word IN LISTS words)
    string(SUBSTRING ${word} 0 1 first)
    string(SUBSTRING ${word} 1 -1 rest)
    string(TOUPPER ${first} first)
    string(APPEND function ${first}${rest})
  endforeach()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(generated ${CMAKE_BINARY_DIR}/generated)
  set(header ${generated}/${folder}/${target}.h)
  set(source ${generated}/${folder}/${target}.cpp)
  set(depfile ${generated}/${folder}/${target}.d)
  get_filename_component(script_path ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(MAKE_DIRECTORY ${generated}/${folder})
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND talvo_rc ${script_path} --output ${source} --header ${header}
            --include ${folder}/${target}.h --function ${function} --depfile ${depfile}
            -I ${CMAKE_SOURCE_DIR}
    DEPENDS talvo_rc ${script_path}
    DEPFILE ${depfile}
    COMMENT "Compiling resources ${folder}/${script}"
    VERBATIM)
  add_library(${target} STATIC ${source} ${header})
  target_include_directories(${target} PUBLIC ${generated})
  target_link_libraries(${target} PUBLIC platform_kernel)
endfunction()
