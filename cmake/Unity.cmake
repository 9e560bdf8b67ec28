# Compiles a target's C++ files in groups (unity build) of our own making.
#
#   quillmere_unity_groups(<target> BATCH <files per group>)
#
# CMake's own groups include every file by its absolute path, so a clone in another folder
# misses the compiler cache on every group. These groups name each file relative to the
# target's source folder (or, for a generated file, its build folder), both of which are on
# the target's quoted include path: the same file gives the same group in every clone.
#
# Call it once the target's list of files is complete. Files that cannot share a group keep
# compiling by themselves, as with CMake's groups: those with compile options, definitions or
# include folders of their own, and those marked SKIP_UNITY_BUILD_INCLUSION. Helpers local to a
# file therefore need names of their own within the target.
function(quillmere_unity_groups target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH OR U_BATCH LESS 1)
    message(FATAL_ERROR "quillmere_unity_groups(${target}): BATCH <files per group> is required")
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_source_dir ${target} SOURCE_DIR)
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_groups_dir ${_binary_dir}/${target}_groups)

  set(_grouped)
  set(_names)
  foreach(_file IN LISTS _sources)
    if(_file MATCHES "\\$<" OR NOT _file MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${_file}")
      get_source_file_property(_generated ${_file} TARGET_DIRECTORY ${target} GENERATED)
      if(_generated)
        set(_file ${_binary_dir}/${_file})
      else()
        set(_file ${_source_dir}/${_file})
      endif()
    endif()
    set(_alone FALSE)
    foreach(_property HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS
        COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(_value ${_file} TARGET_DIRECTORY ${target} ${_property})
      if(_value)
        set(_alone TRUE)
        break()
      endif()
    endforeach()
    if(_alone)
      continue()
    endif()
    # The build folder may lie inside the source folder: it is tried first.
    string(FIND "${_file}" "${_binary_dir}/" _in_build)
    if(_in_build EQUAL 0)
      file(RELATIVE_PATH _name ${_binary_dir} ${_file})
    else()
      file(RELATIVE_PATH _name ${_source_dir} ${_file})
    endif()
    list(APPEND _grouped ${_file})
    list(APPEND _names ${_name})
  endforeach()

  list(LENGTH _names _count)
  if(_count EQUAL 0)
    return()
  endif()
  set(_group_files)
  set(_content "")
  set(_in_group 0)
  set(_index 0)
  foreach(_name IN LISTS _names)
    string(APPEND _content "#include \"${_name}\"\n")
    math(EXPR _in_group "${_in_group} + 1")
    if(_in_group EQUAL U_BATCH)
      file(GENERATE OUTPUT ${_groups_dir}/group_${_index}.cpp CONTENT "${_content}")
      list(APPEND _group_files ${_groups_dir}/group_${_index}.cpp)
      set(_content "")
      set(_in_group 0)
      math(EXPR _index "${_index} + 1")
    endif()
  endforeach()
  if(_in_group GREATER 0)
    file(GENERATE OUTPUT ${_groups_dir}/group_${_index}.cpp CONTENT "${_content}")
    list(APPEND _group_files ${_groups_dir}/group_${_index}.cpp)
  endif()

  # The grouped files stay in the target (for automoc and editors) without compiling alone.
  set_source_files_properties(${_grouped} TARGET_DIRECTORY ${target}
    PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${_group_files} TARGET_DIRECTORY ${target}
    PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${_group_files})
  # Quoted includes only, so that no folder of the tree shadows a library's header. GCC's note
  # on a class whose member's type is local to a file is about headers, which these files are
  # not.
  target_compile_options(${target} PRIVATE
    "SHELL:-iquote ${_source_dir}" "SHELL:-iquote ${_binary_dir}" -Wno-subobject-linkage)
endfunction()
