# One test program per test folder. Its files register their classes with
# QUILLMERE_TEST(Class); CTest runs each class in a process of its own
# ("<program>.<Class>"), so classes stay isolated and run in parallel.
#
#   quillmere_test_program(<name> [GUI] SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s]
#                          [UNITY_BATCH n])
#
# GUI programs start a QGuiApplication (views on the offscreen platform),
# the others a QCoreApplication. Every program gets QT_QPA_PLATFORM=offscreen
# and TZ=UTC in its environment.
# Test code compiles without optimisation and with line tables only (-O0 -g1) in
# optimised builds: about half the time of -O2 -g, and the checks are the same (the code
# under test keeps its own flags); a failing test still shows file and line. The shared
# precompiled header is built with the same flags (a mismatch crashes the compiler).
function(quillmere_test_optimisation target)
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${target} PRIVATE -O0 -g1)
  endif()
endfunction()

# quillmere_build_paths(<target> <MACRO> <file> [<MACRO> <file>...]): defines each macro as the
# file's path from the folder of the build's programs (bin/), which buildPath()
# (tests/support/BuildPaths.h) makes whole at run time from the running program's folder. No
# absolute path of the build is compiled in, so a clone in another folder hits the compiler
# cache.
function(quillmere_build_paths target)
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _macro _file)
    target_compile_definitions(${target} PRIVATE
      ${_macro}="$<PATH:RELATIVE_PATH,${_file},${CMAKE_RUNTIME_OUTPUT_DIRECTORY}>")
  endwhile()
endfunction()

# The files of a test program compile in groups (unity build): they share most of their
# template instantiations and debug information, so a group of them costs little more than
# one. Helpers local to a file must therefore have names of their own, or live in
# tests/support. QUILLMERE_TEST_UNITY=OFF compiles every file by itself; UNITY_BATCH sets a
# program's own group size.
option(QUILLMERE_TEST_UNITY "Compile the files of a test program in groups" ON)
set(QUILLMERE_TEST_UNITY_BATCH 16 CACHE STRING "Files per group of a test program")

# quillmere_test_own_bus(<program>.<Class> ...): those tests take a desktop service's name on
# their bus (a fake portal or notification server), so each runs on a private bus of its own,
# where no program running beside it can reach the fake or take the name first.
function(quillmere_test_own_bus)
  foreach(_test IN LISTS ARGN)
    set_tests_properties(${_test} PROPERTIES ENVIRONMENT_MODIFICATION "QUILLMERE_TEST_OWN_BUS=set:1")
  endforeach()
endfunction()

function(quillmere_test_program name)
  cmake_parse_arguments(T "GUI" "TIMEOUT;UNITY_BATCH" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_UNITY_BATCH)
    set(T_UNITY_BATCH ${QUILLMERE_TEST_UNITY_BATCH})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Sanitizer builds run several times slower; the limit is there to catch a hang.
  # (The leak build records a whole stack at every allocation.)
  if(QUILLMERE_SANITIZE STREQUAL "thread" OR QUILLMERE_SANITIZE STREQUAL "leak")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 5")
  elseif(QUILLMERE_SANITIZE STREQUAL "address")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  if(T_GUI)
    set(_main ql_test_main_gui)
  else()
    set(_main ql_test_main)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
    ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${_main} ql_qttest ${T_LIBS})
  quillmere_target(${name})
  quillmere_test_optimisation(${name})
  # The shared precompiled header holds the client's headers; the work a test leaves
  # pending in the client (calls without an answer, say) ends before the program does, and
  # the views' motion takes no time.
  if(ql_client IN_LIST T_LIBS OR ql_media IN_LIST T_LIBS)
    # The client opens its media library at the first use of media.
    add_dependencies(${name} ql_media)
    quillmere_reuse_pch(${name})
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/FinishPendingWork.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/NoMotion.cpp)
  endif()
  if(QUILLMERE_TEST_UNITY)
    quillmere_unity_groups(${name} BATCH ${T_UNITY_BATCH})
  endif()

  set(_classes)
  foreach(_src IN LISTS T_SOURCES)
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${_src})
      set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${_src})
    endif()
    file(STRINGS ${_src} _lines REGEX "^QUILLMERE_TEST\\([A-Za-z0-9_]+\\)")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^QUILLMERE_TEST\\(([A-Za-z0-9_]+)\\).*" "\\1" _class "${_line}")
      list(APPEND _classes ${_class})
    endforeach()
  endforeach()
  if(NOT _classes)
    message(FATAL_ERROR "${name}: no QUILLMERE_TEST(Class) in its sources")
  endif()
  set(_env QT_QPA_PLATFORM=offscreen TZ=UTC ${T_ENV})
  # "@CLASS@" in a variable's value stands for the class (a directory of its own, say).
  foreach(_class IN LISTS _classes)
    string(REPLACE "@CLASS@" "${_class}" _class_env "${_env}")
    # On a session bus of the suite's (QUILLMERE_TEST_SESSION).
    add_test(NAME ${name}.${_class}
      COMMAND ${QUILLMERE_TEST_SESSION} $<TARGET_FILE:${name}> -class ${_class})
    set_tests_properties(${name}.${_class} PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "${_class_env}")
  endforeach()
endfunction()
