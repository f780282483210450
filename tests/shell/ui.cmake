# Controls, layout and the platform services of the main window.
velquin_test(test_shell_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_layout_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window_sight_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_at_sign_in_test.cpp ${CMAKE_CURRENT_LIST_DIR}/notification_area_test.cpp
  LIBS velquin_shell)

velquin_test(test_shell_ui_win WIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_controls_test_win.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_platform_test_win.cpp
  LIBS velquin_shell_win velquin_testsupport_win user32 gdi32 COST 18)
