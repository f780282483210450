# Quick pick end to end: the system-wide shortcut pressed as X key events while another
# program's window has the focus, against the stand-in service.
if(WIN32 AND VELQUIN_BUILD_TESTS)
  add_executable(velquin_quick_pick_target WIN32 ${CMAKE_CURRENT_LIST_DIR}/quick_pick_target_win.c)
  target_link_options(velquin_quick_pick_target PRIVATE -municode)
  velquin_test(test_shell_quick_pick_e2e_win WIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/quick_pick_e2e_win.cpp
    LIBS velquin_shell_win velquin_service_win velquin_testsupport_win user32 gdi32 bcrypt TIMEOUT 300 COST 25)
  add_dependencies(test_shell_quick_pick_e2e_win velquin_quick_pick_target)
  velquin_uses_devservice(test_shell_quick_pick_e2e_win)
  set_property(TEST test_shell_quick_pick_e2e_win APPEND PROPERTY ENVIRONMENT
    "VELQUIN_QUICK_PICK_TARGET=$<TARGET_FILE:velquin_quick_pick_target>")
endif()
