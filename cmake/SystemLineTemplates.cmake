# Writes the templates of the system lines (and of the recall line, with the word for "you") in
# the six languages, read from the client's tables, into a file the core includes: the
# conversation list and the notifications show a line as the conversation shows it. Rewritten (and the core rebuilt) only when a table changes.
function(quillmere_system_line_templates output)
  set(tables en zh zh_TW es ja ko) # the order of wording::Language
  set(keys msgGroupCreated msgGroupMemberLeft msgGroupDisbanded msgGroupAvatarChanged
    msgGroupDescriptionUpdated msgGroupNameChanged msgSlowModeDisabled msgSlowModeEnabledSeconds
    msgSlowModeEnabledMinutes msgMembersRemoved msgAdminPromoted msgAdminRevoked msgMemberInvited
    msgMemberJoinedViaLink msgFriendRequestAccepted msgCallStartedVoice msgCallStartedVideo
    msgCallEnded msgCallDeclined msgCallBusy recalledAMessage you)
  foreach(table ${tables})
    set(file ${PROJECT_SOURCE_DIR}/src/gen_l10n/tables/${table}.json)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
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
