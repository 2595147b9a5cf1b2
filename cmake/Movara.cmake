# One function per kind of target, so every target gets the same warnings,
# include root and install rules. Each refuses an argument it does not know,
# so that a misspelt keyword fails the configuration instead of being taken
# for a source file.

# Fixed layout under the prefix: PREFIX/bin, PREFIX/lib/movara (shared
# libraries), PREFIX/lib/movara/modules (plug-ins).
set(MOVARA_LIB_INSTALL_DIR "lib/movara")
set(MOVARA_MODULE_INSTALL_DIR "lib/movara/modules")

# cmake_parse_arguments for the helper `helper`: fails the configuration on
# an argument that is none of the keywords and follows none of them, and on
# a value that is a word in capitals, as keywords are and no source, library,
# label or engine is (a misspelt keyword after another would be taken for
# one of its values).
macro(movara_parse_arguments helper options one_value multi_value)
  cmake_parse_arguments(ARG "${options}" "${one_value}" "${multi_value}" ${ARGN})
  set(_movara_unknown ${ARG_UNPARSED_ARGUMENTS})
  foreach(_movara_keyword IN ITEMS ${multi_value})
    foreach(_movara_value IN LISTS ARG_${_movara_keyword})
      if(_movara_value MATCHES "^[A-Z][A-Z_]*$")
        list(APPEND _movara_unknown ${_movara_value})
      endif()
    endforeach()
  endforeach()
  if(_movara_unknown)
    message(FATAL_ERROR "${helper}: unknown argument(s) ${_movara_unknown}")
  endif()
endmacro()

function(movara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The string literals of `target` become GBK bytes, as the module's texts
# are. GCC compiles them so itself; clang has no -fexec-charset=GBK, so its
# sources are compiled from GBK copies made with iconv (literals in headers
# stay as the headers have them). Call it in the folder that made the target.
function(movara_gbk_texts target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -fexec-charset=GBK)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(copies)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR IS_ABSOLUTE "${source}")
      list(APPEND copies ${source})
      continue()
    endif()
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/gbk/${source})
    get_filename_component(folder ${copy} DIRECTORY)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND iconv -f UTF-8 -t GBK -o ${copy} ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    set_source_files_properties(${copy} PROPERTIES COMPILE_OPTIONS -Wno-invalid-source-encoding)
    list(APPEND copies ${copy})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${copies})
endfunction()

# movara_library(NAME [SHARED|STATIC] [GBK] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# GBK: its string literals are GBK (movara_gbk_texts).
function(movara_library name)
  movara_parse_arguments(movara_library "SHARED;STATIC;GBK" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  movara_warnings(${name})
  if(ARG_GBK)
    movara_gbk_texts(${name})
  endif()
  if(ARG_SHARED)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${name} LIBRARY DESTINATION ${MOVARA_LIB_INSTALL_DIR})
  endif()
endfunction()

# movara_executable(NAME SOURCES ... [DEPS ...] [NO_INSTALL])
function(movara_executable name)
  movara_parse_arguments(movara_executable "NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  movara_warnings(${name})
  set_target_properties(${name} PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${MOVARA_LIB_INSTALL_DIR}")
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# movara_module(NAME [GBK] SOURCES ... [DEPS ...]): a plug-in loaded with dlopen.
function(movara_module name)
  movara_parse_arguments(movara_module "GBK" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  movara_warnings(${name})
  if(ARG_GBK)
    movara_gbk_texts(${name})
  endif()
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS ${name} LIBRARY DESTINATION ${MOVARA_MODULE_INSTALL_DIR})
endfunction()

# movara_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [FIXTURES ...]
# [ENGINES ...] [NO_MAIN] [GBK]): a GoogleTest binary registered with CTest,
# one CTest entry per test case; FIXTURES names CTest fixtures its cases
# require. NO_MAIN: the sources bring their own main (a Qt application, for
# instance). GBK: its string literals are GBK, as the module's texts.
#
# ENGINES sqlite postgres: the cases run once per back-end engine, the
# PostgreSQL ones named NAME.postgres with MOVARA_TEST_ENGINE=postgres in
# their environment (tests/support/TestDatabases.h).
function(movara_test name)
  movara_parse_arguments(movara_test "NO_MAIN;GBK" "" "SOURCES;DEPS;LABELS;FIXTURES;ENGINES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    MOVARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MOVARA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  movara_warnings(${name})
  if(ARG_GBK)
    movara_gbk_texts(${name})
  endif()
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
  movara_parse_arguments(movara_fuzzer "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  movara_warnings(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
