# The app lock end to end: the real main window against the stand-in service, with BCrypt and
# DPAPI as the program has them.
# A screen reader of its own process reads the locked window.
if(WIN32 AND VELQUIN_BUILD_TESTS)
  add_executable(velquin_screen_reader ${CMAKE_CURRENT_LIST_DIR}/screen_reader_win.cpp)
  target_link_libraries(velquin_screen_reader PRIVATE oleacc oleaut32 ole32)
  target_link_options(velquin_screen_reader PRIVATE -municode)
  velquin_test(test_shell_app_lock_e2e_win WIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_lock_e2e_win.cpp
    LIBS velquin_shell_win velquin_service_win velquin_testsupport_win TIMEOUT 300 COST 30)
  add_dependencies(test_shell_app_lock_e2e_win velquin_screen_reader)
  velquin_uses_devservice(test_shell_app_lock_e2e_win)
  set_property(TEST test_shell_app_lock_e2e_win APPEND PROPERTY ENVIRONMENT
    "VELQUIN_SCREEN_READER=$<TARGET_FILE:velquin_screen_reader>")
endif()

# Where the lock screen's parts go (portable).
velquin_test(test_shell_lock_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_layout_test.cpp LIBS velquin_shell velquin_render)
