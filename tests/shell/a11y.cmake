# Keyboard focus among the cards and what screen readers are told.
velquin_test(test_shell_a11y SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_focus_test.cpp ${CMAKE_CURRENT_LIST_DIR}/accessible_text_test.cpp
  LIBS velquin_shell)

# The keyboard and the accessibility tree of the real main window against the stand-in service.
if(WIN32 AND VELQUIN_BUILD_TESTS)
  velquin_test(test_shell_keyboard_a11y_e2e_win WIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyboard_a11y_e2e_win.cpp
    LIBS velquin_shell_win velquin_service_win velquin_testsupport_win oleacc oleaut32 ole32 TIMEOUT 300 COST 20)
  velquin_uses_devservice(test_shell_keyboard_a11y_e2e_win)
endif()
