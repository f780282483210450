# Target helpers shared by every folder. Portable units build everywhere; *_win units only
# in the MinGW builds. Includes are rooted at the repository: #include "service/api.h".

if(VELQUIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Each exe must run alone on a clean Windows: no MinGW runtime DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # The shipped 32-bit exe stays under 3 MB: -O2 instead of -O3 (GDI, not our code, is where
    # the time goes), the C libraries for size, unwind tables only where exceptions need them
    # (32-bit MinGW unwinds with DWARF tables, which would otherwise cover every function), and
    # no section nothing refers to.
    set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
    set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
    add_compile_options($<$<CONFIG:Release>:-fno-asynchronous-unwind-tables>
                        $<$<CONFIG:Release>:-ffunction-sections> $<$<CONFIG:Release>:-fdata-sections>)
    add_link_options($<$<CONFIG:Release>:-Wl,--gc-sections>)
  endif()
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  if(CMAKE_HOST_UNIX)
    # ctest runs Windows binaries through Wine in the test prefix.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-exec)
  endif()
endif()

function(velquin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VELQUIN_WERROR}>:-Werror>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports impossible overlaps inside std::string's own inlined code at -O2
    # (-Wrestrict false positives, fixed in GCC 13), and at -O2 takes the inactive member of a
    # moved std::expected for an uninitialised read (-Wmaybe-uninitialized, also fixed in 13).
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
  endif()
endfunction()

# velquin_library(name [WIN] SOURCES ... [LIBS ...])
# WIN marks a Win32 unit: skipped in the native build.
function(velquin_library name)
  cmake_parse_arguments(V "WIN" "" "SOURCES;LIBS" ${ARGN})
  if(V_WIN AND NOT WIN32)
    return()
  endif()
  add_library(${name} STATIC ${V_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${V_LIBS})
  velquin_warnings(${name})
endfunction()

# velquin_test(name [WIN] SOURCES ... [LIBS ...] [TIMEOUT s])
# One binary is one CTest test: under Wine every start costs, so binaries group many cases.
function(velquin_test name)
  cmake_parse_arguments(V "WIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT VELQUIN_BUILD_TESTS OR (V_WIN AND NOT WIN32))
    return()
  endif()
  add_executable(${name} ${V_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${V_LIBS} GTest::gmock GTest::gtest_main)
  velquin_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT V_TIMEOUT)
    set(V_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${V_TIMEOUT}
    ENVIRONMENT "VELQUIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELQUIN_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# velquin_uses_devservice(test): the Windows end-to-end test `test` talks to the stand-in service,
# started once for the whole run by the `devservice` fixture (tests/support); its folder (port,
# CA, control token) reaches the test as VELQUIN_DEVSERVICE_DIR.
function(velquin_uses_devservice test)
  if(TEST ${test})
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED devservice)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "VELQUIN_DEVSERVICE_DIR=${PROJECT_BINARY_DIR}/devservice-fixture")
  endif()
endfunction()
