# The conversation screens' views, offscreen: the bubbles of each kind and the
# pages worked through their items.
set(CONVERSATION_VIEW_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tst_bubble_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_chat_page_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_file_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_group_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_private_views.cpp
)
