# The real notebook files lie beside the project, in the shared folder. Tests get the absolute path
# and skip (naming the folder) when it is absent, as in a user's clone.
get_filename_component(QUILLMERE_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures" ABSOLUTE)

if(NOT QUILLMERE_TESTS)
  return()
endif()

# A fresh build folder's CTest knows no test's cost and starts the tests in the order they are
# listed, so a long one may start last and the whole run wait for it alone. The costs of the long
# tests (seconds under the sanitizers, in test-costs.txt) seed it, so that they start first; after
# a run CTest keeps its own figures there.
set(QUILLMERE_TEST_COSTS "${PROJECT_BINARY_DIR}/Testing/Temporary/CTestCostData.txt")
if(NOT EXISTS "${QUILLMERE_TEST_COSTS}")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/test-costs.txt" "${QUILLMERE_TEST_COSTS}" COPYONLY)
endif()

# The test programs that kill processes at random moments, labelled "kill": a Release build runs
# them alone (`cmake --build B --target quillmere_kill_tests`, then `ctest --test-dir B -L kill`).
add_custom_target(quillmere_kill_tests)

# Under the sanitizers the tests (and the programs they start) run without GCC 12's tracking of
# dynamic TLS blocks: it takes any block 16 bytes into a page for an old glibc layout and reads the
# allocator's chunk header in front of it as the block's bounds, so the leak check at exit now and
# then scanned a range near address 0 and died ("Tracer caught signal 11") in programs whose GL
# driver's threads use dynamic TLS. Those blocks stay reachable through glibc's own thread tables,
# which are scanned, so no leak goes unseen. A developer's own ASAN_OPTIONS come after and win.
set(QUILLMERE_TEST_PROPERTIES)
if(QUILLMERE_SANITIZE)
  set(QUILLMERE_TEST_PROPERTIES
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_prepend:intercept_tls_get_addr=0:")
endif()

# GCC 12 optimising (Release) reports libstdc++'s own inlined string and vector copies in the
# tests' tables of cases as overlapping or out of bounds (its -Wrestrict, -Wstringop-* and
# -Warray-bounds false positives on `"a" + std::string` and range inserts); the program's code
# keeps every warning.
set(QUILLMERE_TEST_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT QUILLMERE_SANITIZE)
  set(QUILLMERE_TEST_OPTIONS -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread
      -Wno-array-bounds)
endif()

function(quillmere_test_program name sources libs label)
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES QUILLMERE_TEST_CODE ON)
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gtest_main quillmere::options)
  target_compile_options(${name} PRIVATE ${QUILLMERE_TEST_OPTIONS})
  target_compile_definitions(${name} PRIVATE QUILLMERE_FIXTURES_DIR="${QUILLMERE_FIXTURES_DIR}")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" component "${folder}")
  # A parameterized case is named by its own name alone (NO_PRETTY_VALUES): with its value after
  # it, the name holds spaces, and CTest then keeps no cost for it and cannot start it first.
  if(label)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${component}." NO_PRETTY_VALUES
      PROPERTIES LABELS ${label} ${QUILLMERE_TEST_PROPERTIES})
    add_dependencies(quillmere_kill_tests ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${component}." NO_PRETTY_VALUES
      PROPERTIES ${QUILLMERE_TEST_PROPERTIES})
  endif()
endfunction()

# quillmere_add_test(NAME name SOURCES ... LIBS ...)
# The tests' names carry their component, the first folder under the project ("notebook.Write..."),
# so that `ctest -R '^notebook\.'` runs one component. Sources named "*_kill_test.cpp" make a
# program of their own, NAME with "_kill_test" for "_test", labelled "kill".
function(quillmere_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(kill_sources ${T_SOURCES})
  list(FILTER kill_sources INCLUDE REGEX "_kill_test\\.cpp$")
  list(FILTER T_SOURCES EXCLUDE REGEX "_kill_test\\.cpp$")
  if(T_SOURCES)
    quillmere_test_program(${T_NAME} "${T_SOURCES}" "${T_LIBS}" "")
  endif()
  if(kill_sources)
    string(REGEX REPLACE "_test$" "_kill_test" kill_name "${T_NAME}")
    quillmere_test_program(${kill_name} "${kill_sources}" "${T_LIBS}" kill)
  endif()
endfunction()
