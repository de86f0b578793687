# The test programs' own sources (targets with QUILLMERE_TEST_CODE set) are instrumented by
# AddressSanitizer alone: UndefinedBehaviorSanitizer's checks in their case tables and step lambdas
# made a quarter of the sanitizer build's compile time, and the code under test keeps both. Every
# program links both runtimes.
if(QUILLMERE_SANITIZE)
  set(_san -fsanitize=address$<COMMA>undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  set(_test_code "$<BOOL:$<TARGET_PROPERTY:QUILLMERE_TEST_CODE>>")
  target_compile_options(quillmere_options INTERFACE
    "$<IF:${_test_code},-fsanitize=address;-fno-omit-frame-pointer,${_san}>")
  target_link_options(quillmere_options INTERFACE ${_san})
endif()

# Under the sanitizers, line tables are enough for their reports, and -O1 -g1 compiles the heavy
# test files in about half the time of -O2 -g; an explicitly chosen type or flags stay as given.
# At -O1 with the sanitizers' instrumentation GCC 12 reports moved-from std::optional and
# std::variant members as maybe uninitialised; the ordinary and Release builds keep that warning.
if(QUILLMERE_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo"
   AND CMAKE_CXX_FLAGS_RELWITHDEBINFO STREQUAL "-O2 -g -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quillmere_options INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# The sanitizer build's debug sections are compressed: they were over half of its 5.7 GB, and a
# CI machine's disk is shared with other work.
if(QUILLMERE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(quillmere_options INTERFACE -gz)
  target_link_options(quillmere_options INTERFACE -gz)
endif()
