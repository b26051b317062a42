# Shared build helpers.

if(NOT RR_SANITIZE STREQUAL "")
  # Every target, libraries included, so that a report points into our code.
  # A sanitizer finding fails the run instead of scrolling past.
  add_compile_options(-fsanitize=${RR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${RR_SANITIZE})
endif()

# Our own code builds warning-free; RR_WERROR makes that a rule. The browser
# build's older clang sees a few things GCC does not: there they are shown,
# never fatal, so native work cannot break it unawares.
function(rr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(EMSCRIPTEN)
    target_compile_options(${target} PRIVATE -Wno-deprecated-experimental-coroutine)
  elseif(RR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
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
