# Writes the templates of the system lines (and of the recall line, with the word for "you") in
# every language, read from the client's tables, into a file the core includes: the
# conversation list and the notifications show a line as the conversation shows it. Beside it,
# languages.inc: the core's entry for each language of src/gen_l10n/languages.json. Rewritten
# (and the core rebuilt) only when a table or the list changes.
include(${CMAKE_CURRENT_LIST_DIR}/Languages.cmake)

function(quillmere_system_line_templates output)
  quillmere_languages(_ql)
  set(tables ${_ql_CODES}) # the order of wording::Language
  get_filename_component(dir ${output} DIRECTORY)
  set(entries "// Written by cmake/SystemLineTemplates.cmake from src/gen_l10n/languages.json.\n")
  foreach(code core IN ZIP_LISTS _ql_CODES _ql_CORE)
    string(REPLACE "_" ";" parts ${code})
    list(GET parts 0 language)
    set(region "")
    list(LENGTH parts n)
    if(n GREATER 1)
      list(GET parts 1 region)
      string(TOLOWER ${region} region)
    endif()
    string(APPEND entries "{\"${language}\", \"${region}\", Language::${core}},\n")
  endforeach()
  file(WRITE ${dir}/languages.inc.new "${entries}")
  configure_file(${dir}/languages.inc.new ${dir}/languages.inc COPYONLY)
  set(keys msgGroupCreated msgGroupMemberLeft msgGroupDisbanded msgGroupAvatarChanged
    msgGroupDescriptionUpdated msgGroupNameChanged msgSlowModeDisabled msgSlowModeEnabledSeconds
    msgSlowModeEnabledMinutes msgMembersRemoved msgAdminPromoted msgAdminRevoked msgMemberInvited
    msgMemberJoinedViaLink msgFriendRequestAccepted msgCallStartedVoice msgCallStartedVideo
    msgCallEnded msgCallDeclined msgCallBusy recalledAMessage you)
  foreach(table ${tables})
    set(file ${PROJECT_SOURCE_DIR}/src/gen_l10n/tables/${table}.json)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    if(NOT EXISTS ${file})
      # The client's own check says the rest (src/gen_l10n/CMakeLists.txt); the English text
      # stands in here.
      set(json_${table} "{}")
      continue()
    endif()
    file(READ ${file} json_${table})
  endforeach()
  set(text "// Written by cmake/SystemLineTemplates.cmake from src/gen_l10n/tables.\n")
  foreach(key ${keys})
    string(JSON english ERROR_VARIABLE missing GET "${json_en}" ${key})
    if(missing)
      message(FATAL_ERROR "the English table has no ${key}")
    endif()
    string(APPEND text "{\"${key}\", {")
    foreach(table ${tables})
      string(JSON line ERROR_VARIABLE missing GET "${json_${table}}" ${key})
      if(missing)
        set(line "${english}")
      endif()
      string(APPEND text "R\"qm(${line})qm\", ")
    endforeach()
    string(APPEND text "}},\n")
  endforeach()
  file(WRITE ${output}.new "${text}")
  configure_file(${output}.new ${output} COPYONLY)
endfunction()
