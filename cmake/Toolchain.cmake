# Compiler cache, linker, debug information, sanitizers, warnings and the
# precompiled headers every target shares.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers and ccache agree only with this sloppiness; the base
  # directory lets a clone in another folder hit the same cache.
  set(_launcher ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime,locale"
      "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "CCACHE_NOHASHDIR=1"
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# lld links the shared libraries and test programs several times faster.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

# Line tables only (-g1) in RelWithDebInfo builds: backtraces keep their files and lines, and
# a cold build takes about a third less time than with full debug information.
# QUILLMERE_FULL_DEBUG_INFO=ON keeps the variables and types for a debugger (or use Debug).
option(QUILLMERE_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo builds" OFF)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT QUILLMERE_FULL_DEBUG_INFO)
  add_compile_options(-g1)
endif()

# Debug information in .dwo files beside the objects: smaller objects, faster links.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gsplit-dwarf QUILLMERE_HAVE_SPLIT_DWARF)
if(QUILLMERE_HAVE_SPLIT_DWARF AND CMAKE_BUILD_TYPE MATCHES "Deb")
  add_compile_options(-gsplit-dwarf)
  if(LLD_PROGRAM)
    add_link_options(-Wl,--gdb-index)
  endif()
endif()

# QUILLMERE_SANITIZE: "address" (address and undefined behaviour, for the whole
# suite), "thread" (for the core and its tests) or "leak" (the leak check alone:
# only the links change, so every object comes from the normal build's cache).
set(QUILLMERE_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or leak")
if(QUILLMERE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUILLMERE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QUILLMERE_SANITIZE STREQUAL "leak")
  add_link_options(-fsanitize=leak)
elseif(NOT QUILLMERE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLMERE_SANITIZE must be address, thread, leak or empty")
endif()

# The warnings every target of the project compiles with. Qt, GStreamer and the other libraries
# come in as system headers, so these apply to our own code and to what the build generates
# from it (moc, the compiled QML, the resources). Left out: -Wshadow (the compiled QML's
# functions shadow their own parameters), -Wmissing-declarations (Q_LOGGING_CATEGORY and the
# compiled QML's loader define functions without one), -Wlogical-op (EAGAIN || EWOULDBLOCK),
# -Wpedantic (the wide arithmetic of __int128), -Wconversion and -Wold-style-cast (Qt's
# macros expand in our files).
# QUILLMERE_WERROR=ON makes every warning an error (CI builds with it).
option(QUILLMERE_WERROR "Treat compiler warnings as errors" OFF)
add_library(quillmere_warnings INTERFACE)
target_compile_options(quillmere_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override
  -Wcast-qual -Wformat=2 -Wundef -Wduplicated-cond -Winvalid-pch
  $<$<BOOL:${QUILLMERE_WERROR}>:-Werror>)

# Applies the project's warnings to a target.
function(quillmere_target target)
  target_link_libraries(${target} PRIVATE quillmere_warnings)
endfunction()

# The headers that nearly every file of a kind includes, compiled once per
# kind of target and reused: a precompiled header is only valid for targets
# with the same flags, so there is one for the client's libraries, one for
# test programs and one for the core (which has no Qt).
set(QUILLMERE_PCH_STD <string> <vector> <map> <memory> <functional> <optional> <algorithm>)
set(QUILLMERE_PCH_QT <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QList>
  <QtCore/QHash> <QtCore/QPointer> <QtCore/QTimer> <QtCore/QUrl> <QtCore/QDateTime>
  <QtQml/QQmlEngine> <QtQuick/QQuickItem> <qcoro/qcorotask.h> <common/Json.h>)

# Reuses the precompiled header of the target's kind (client, test or core).
function(quillmere_reuse_pch target)
  cmake_parse_arguments(P "" "KIND" "" ${ARGN})
  if(NOT P_KIND)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      set(P_KIND test)
    else()
      set(P_KIND client)
    endif()
  endif()
  if(TARGET ql_pch_${P_KIND})
    target_precompile_headers(${target} REUSE_FROM ql_pch_${P_KIND})
    # A test program's files include their own moc output, which leaves its moc file
    # empty: without the header it compiles in no time instead of about 7 s.
    if(P_KIND STREQUAL "test")
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# Precompiles the heavy headers of a client target.
function(quillmere_client_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QList> <QtCore/QHash>
    <nlohmann/json.hpp> <string> <vector> <functional> <memory>)
endfunction()

# The source's revision and its commit time, for the builds' version information. The time is
# the commit's, not the clock's: configuring again changes nothing, so nothing is rebuilt for it.
# Outside a git checkout the revision is "0000000" and the time the configuration's.
function(quillmere_source_revision commit_var stamp_var stamp_format)
  execute_process(COMMAND git log -1 --format=%h:%ct --abbrev=7
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _revision OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE _result)
  if(_result EQUAL 0 AND _revision MATCHES "^([0-9a-f]+):([0-9]+)$")
    string(SUBSTRING "${CMAKE_MATCH_1}" 0 7 _commit)
    set(_saved "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} "${CMAKE_MATCH_2}")
    string(TIMESTAMP _stamp "${stamp_format}" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${_saved}")
  else()
    set(_commit "0000000")
    string(TIMESTAMP _stamp "${stamp_format}" UTC)
  endif()
  set(${commit_var} "${_commit}" PARENT_SCOPE)
  set(${stamp_var} "${_stamp}" PARENT_SCOPE)
endfunction()
