# The app lock end to end: the real main window against the stand-in service, with BCrypt and
# DPAPI as the program has them.
if(WIN32 AND VELQUIN_BUILD_TESTS)
  velquin_test(test_shell_app_lock_e2e_win WIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_lock_e2e_win.cpp
    LIBS velquin_shell_win velquin_service_win velquin_testsupport_win oleacc oleaut32 ole32 TIMEOUT 300 COST 30)
  velquin_uses_devservice(test_shell_app_lock_e2e_win)
endif()

# Where the lock screen's parts go (portable).
velquin_test(test_shell_lock_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_layout_test.cpp LIBS velquin_shell velquin_render)
