# One function per kind of target, so every target gets the same warnings,
# include root and install rules.

# Fixed layout under the prefix: PREFIX/bin, PREFIX/lib/movara (shared
# libraries), PREFIX/lib/movara/modules (plug-ins).
set(MOVARA_LIB_INSTALL_DIR "lib/movara")
set(MOVARA_MODULE_INSTALL_DIR "lib/movara/modules")

function(movara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# movara_library(NAME [SHARED|STATIC] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(movara_library name)
  cmake_parse_arguments(ARG "SHARED;STATIC" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  movara_warnings(${name})
  if(ARG_SHARED)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${name} LIBRARY DESTINATION ${MOVARA_LIB_INSTALL_DIR})
  endif()
endfunction()

# movara_executable(NAME SOURCES ... [DEPS ...] [NO_INSTALL])
function(movara_executable name)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  movara_warnings(${name})
  set_target_properties(${name} PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${MOVARA_LIB_INSTALL_DIR}")
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# movara_module(NAME SOURCES ... [DEPS ...]): a plug-in loaded with dlopen.
function(movara_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  movara_warnings(${name})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS ${name} LIBRARY DESTINATION ${MOVARA_MODULE_INSTALL_DIR})
endfunction()

# movara_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [FIXTURES ...]
# [NO_MAIN]): a GoogleTest binary registered with CTest, one CTest entry per
# test case; FIXTURES names CTest fixtures its cases require. NO_MAIN: the
# sources bring their own main (a Qt application, for instance).
#
# ENGINES sqlite postgres: the cases run once per back-end engine, the
# PostgreSQL ones named NAME.postgres with MOVARA_TEST_ENGINE=postgres in
# their environment (tests/support/TestDatabases.h).
function(movara_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;DEPS;LABELS;FIXTURES;ENGINES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    MOVARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MOVARA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  movara_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "${ARG_LABELS}" FIXTURES_REQUIRED "${ARG_FIXTURES}")
  if("postgres" IN_LIST ARG_ENGINES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_SUFFIX .postgres
      PROPERTIES LABELS "${ARG_LABELS};postgres" FIXTURES_REQUIRED "${ARG_FIXTURES}"
                 ENVIRONMENT "MOVARA_TEST_ENGINE=postgres")
  endif()
endfunction()

# movara_fuzzer(NAME SOURCES ... [DEPS ...]): libFuzzer target with ASan and UBSan.
function(movara_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
