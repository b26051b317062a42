# Shared build helpers.

# Our own code builds warning-free. The browser build's older clang sees a few
# things GCC does not; there they are shown, not fatal, so native work never
# breaks it unawares.
function(rr_warnings target)
  if(EMSCRIPTEN)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-deprecated-experimental-coroutine)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  endif()
endfunction()

# rr_library(NAME SOURCES... [DEPS targets...]) — a static library whose headers
# are included as "engine/core/Scene.h" etc. from the repository root.
function(rr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  rr_warnings(${name})
endfunction()

# rr_test(NAME SOURCES... [DEPS targets...]) — a GoogleTest executable run by CTest.
function(rr_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  rr_warnings(${name})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
