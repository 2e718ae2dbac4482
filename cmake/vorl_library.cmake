# One static library per layer folder: every .cpp below the folder is a source,
# except *_test.cpp (the layer's single test executable) and bench_*.cpp
# (one benchmark target each). New files are picked up without editing CMake.

set(VORL_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 reports out-of-bounds copies inside std::string's operator+ after
  # inlining; they are false positives in the library, not in our code.
  list(APPEND VORL_WARNINGS -Wno-array-bounds)
endif()

# Test and benchmark executables keep line tables only: a failing test's
# backtrace still names files and lines, and the compiler writes and the linker
# reads a fraction of the debug information. The libraries keep full -g.
set(VORL_CHECK_DEBUG_INFO $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)

set(VORL_TEST_BATCH 8 CACHE STRING "Test files compiled together in one unity batch (0: each apart)")
set(VORL_LIBRARY_BATCH 8 CACHE STRING "Library files compiled together in one unity batch (0: each apart)")

# Under the thread and leak sanitizers the tests run with the suppressions for
# system libraries; a test binary run by hand needs the same TSAN_OPTIONS or
# LSAN_OPTIONS.
# A test's time limit is stretched as its waits are (testing/patience.hpp).
# The thread sanitizer's lock-order checks stay off: the web engine's calls
# into the C library go unchecked (tsan_suppressions.txt), so locks of GLib's
# type system taken beneath them are half seen, and the checker stops the test
# process on a lock it believes this thread holds already.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  set(VORL_TEST_PROPERTIES TIMEOUT 1500
      ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan_suppressions.txt:detect_deadlocks=0")
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=address")
  set(VORL_TEST_PROPERTIES TIMEOUT 900
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.txt:print_suppressions=0")
else()
  set(VORL_TEST_PROPERTIES TIMEOUT 300)
endif()

function(vorl_collect dir out_sources out_tests out_benches)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(sources "")
  set(tests "")
  set(benches "")
  foreach(f IN LISTS all)
    get_filename_component(name "${f}" NAME)
    if(name MATCHES "_test\\.cpp$")
      list(APPEND tests "${f}")
    elseif(name MATCHES "^bench_.*\\.cpp$")
      list(APPEND benches "${f}")
    elseif(name STREQUAL "main.cpp")
      # program entry points are added by the folder itself
    else()
      list(APPEND sources "${f}")
    endif()
  endforeach()
  set(${out_sources} "${sources}" PARENT_SCOPE)
  set(${out_tests} "${tests}" PARENT_SCOPE)
  set(${out_benches} "${benches}" PARENT_SCOPE)
endfunction()

# vorl_library(<target> DEPS <libs...> [TEST_DEPS <libs...>] [PCH <headers...>])
function(vorl_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;PCH" ${ARGN})
  vorl_collect("${CMAKE_CURRENT_SOURCE_DIR}" sources tests benches)
  if(NOT sources)
    # A layer with no code yet still links its dependencies through.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  target_compile_options(${target} PRIVATE ${VORL_WARNINGS})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  if(ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${ARG_PCH})
  endif()
  # Most of a library file's compile is the headers it shares with its
  # neighbours; batched, they are parsed and their templates instantiated once
  # per batch. Names in a file's anonymous namespace must therefore differ from
  # those of the other files of the layer.
  if(VORL_LIBRARY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORL_LIBRARY_BATCH})
  endif()

  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} vorl_testing ${ARG_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    target_compile_options(${target}_tests PRIVATE ${VORL_WARNINGS} ${VORL_CHECK_DEBUG_INFO})
    # Test files share most of their headers and template instances (gtest,
    # json, the layer's own records): compiled in batches, each batch parses
    # and instantiates them once. Helpers in a test file's anonymous namespace
    # therefore need names no other test file of the layer uses.
    if(VORL_TEST_BATCH GREATER 0)
      set_target_properties(${target}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORL_TEST_BATCH})
    endif()
    if(ARG_PCH)
      target_precompile_headers(${target}_tests REUSE_FROM ${target})
    endif()
    gtest_discover_tests(${target}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${VORL_TEST_PROPERTIES})
  endif()

  foreach(b IN LISTS benches)
    get_filename_component(bname "${b}" NAME_WE)
    add_executable(${bname} EXCLUDE_FROM_ALL ${b})
    target_link_libraries(${bname} PRIVATE ${target} vorl_testing benchmark::benchmark)
    target_compile_options(${bname} PRIVATE ${VORL_WARNINGS} ${VORL_CHECK_DEBUG_INFO})
    set_property(GLOBAL APPEND PROPERTY VORL_BENCHES ${bname})
  endforeach()
endfunction()
