# The real exe started from a folder holding planted copies of the system DLLs it uses, signing
# in against the stand-in through a loopback proxy (the exe is built for the service's own port).
# The proxy setting it writes is its lane's prefix's while it lasts; a lane runs one test at a time.
if(WIN32 AND VELQUIN_BUILD_TESTS AND TARGET velquin)
  add_library(velquin_planted_dll SHARED ${CMAKE_CURRENT_LIST_DIR}/planted_dll_win.c)
  set_target_properties(velquin_planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted)
  velquin_test(test_shell_planted_dll_win WIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/planted_dll_e2e_win.cpp
    LIBS velquin_shell_win velquin_testsupport_win velquin_testproxy_win user32 COST 15)
  add_dependencies(test_shell_planted_dll_win velquin velquin_planted_dll)
  velquin_uses_devservice(test_shell_planted_dll_win)
  set_property(TEST test_shell_planted_dll_win APPEND PROPERTY ENVIRONMENT
    "VELQUIN_APP_EXE=$<TARGET_FILE:velquin>" "VELQUIN_PLANTED_DLL=$<TARGET_FILE:velquin_planted_dll>")
endif()
