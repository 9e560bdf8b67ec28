# The conversation screens' views, offscreen: the bubbles of each kind and the
# pages worked through their items.
set(CONVERSATION_VIEW_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tst_bubble_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_chat_page_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_file_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_group_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_private_views.cpp
  # the conversation's mute through its pages
  ${CMAKE_CURRENT_LIST_DIR}/tst_mute_views.cpp
  # burn after reading
  ${CMAKE_CURRENT_LIST_DIR}/tst_burn_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_burn_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_burn_flow.cpp
  # taps and keys on the conversation's list
  ${CMAKE_CURRENT_LIST_DIR}/tst_conversation_taps.cpp
  # one page for one conversation after another
  ${CMAKE_CURRENT_LIST_DIR}/tst_conversation_reuse.cpp
)
