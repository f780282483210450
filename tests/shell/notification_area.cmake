# The notification-area icon, closing to it, starting with Windows, and the "Copied" mark, on the
# real main window against the stand-in service.
if(WIN32 AND VELQUIN_BUILD_TESTS)
  velquin_test(test_shell_notification_area_e2e_win WIN SOURCES notification_area_e2e_win.cpp
    LIBS velquin_shell_win velquin_service_win velquin_testsupport_win TIMEOUT 300 COST 20)
  velquin_uses_devservice(test_shell_notification_area_e2e_win)
endif()
