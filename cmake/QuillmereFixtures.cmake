# The real notebook files lie beside the project, in the shared folder. Tests get the absolute path
# and skip (naming the folder) when it is absent, as in a user's clone.
get_filename_component(QUILLMERE_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures" ABSOLUTE)

if(NOT QUILLMERE_TESTS)
  return()
endif()

# quillmere_add_test(NAME name SOURCES ... LIBS ...)
# The tests' names carry their component, the first folder under the project ("notebook.Write..."),
# so that `ctest -R '^notebook\.'` runs one component.
function(quillmere_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main quillmere::options)
  target_compile_definitions(${T_NAME} PRIVATE
    QUILLMERE_FIXTURES_DIR="${QUILLMERE_FIXTURES_DIR}")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" component "${folder}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${component}.")
endfunction()
