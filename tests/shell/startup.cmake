# The background hand-off inside a message box's loop, and the program's start-up (Windows).
velquin_test(test_shell_async_modal_win WIN SOURCES async_modal_test_win.cpp
  LIBS velquin_session velquin_service velquin_testsupport_win user32)

if(WIN32 AND TARGET velquin)
  velquin_test(test_shell_startup_win WIN SOURCES startup_win_test.cpp
    LIBS velquin_shell_win velquin_testsupport_win user32 gdi32 version ws2_32 COST 23)
  set_tests_properties(test_shell_startup_win PROPERTIES
    ENVIRONMENT "VELQUIN_APP_EXE=$<TARGET_FILE:velquin>")
  add_dependencies(test_shell_startup_win velquin)
endif()

# The real main window against the stand-in service.
if(WIN32 AND VELQUIN_BUILD_TESTS)
  velquin_test(test_shell_window_e2e_win WIN SOURCES main_window_e2e_win.cpp
    LIBS velquin_shell_win velquin_service_win velquin_testsupport_win TIMEOUT 300 COST 31)
  velquin_uses_devservice(test_shell_window_e2e_win)
endif()

# The same window at 144 DPI (150 %): run in the second Wine prefix, whose LogPixels is 144.
if(WIN32 AND VELQUIN_BUILD_TESTS)
  velquin_test(test_shell_high_dpi_e2e_win WIN SOURCES high_dpi_e2e_win.cpp
    LIBS velquin_shell_win velquin_service_win velquin_testsupport_win TIMEOUT 300 COST 11)
  velquin_uses_devservice(test_shell_high_dpi_e2e_win)
  if(TEST test_shell_high_dpi_e2e_win)
    set_property(TEST test_shell_high_dpi_e2e_win APPEND PROPERTY ENVIRONMENT
      "VELQUIN_WINEPREFIX=${PROJECT_SOURCE_DIR}/build/wineprefix-144dpi")
  endif()
endif()
