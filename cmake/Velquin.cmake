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
    # 4 GiB of address space instead of 2 on 64-bit Windows (3 GiB with /3GB on 32-bit): the
    # program never relies on pointers below 2 GiB.
    add_link_options(-Wl,--large-address-aware)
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
    # Through a precompiled header those reports lose their system-header location, so the
    # same false positives show as -Wstringop-overflow and -Warray-bounds in std::string's
    # copies as well (GCC 12 only; the sanitizers check the real bounds at run time).
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overflow
                                             -Wno-array-bounds)
  endif()
endfunction()

# Precompiled headers: the standard library, nlohmann/json, GoogleTest and <windows.h> cost
# 3 to 7 s of parsing in every unit that includes them, more than most units' own code. Each
# kind of target reuses one header precompiled once per build (velquin_pch_donors). Off for the
# release exe's preset, whose bytes are checked for reproducibility.
option(VELQUIN_PCH "Precompile the heavy, stable headers" ON)
set(VELQUIN_PCH_PORTABLE <algorithm> <array> <chrono> <cstdint> <expected> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <string> <string_view> <vector> <nlohmann/json.hpp>)
set(VELQUIN_PCH_WINDOWS <windows.h>)
set(VELQUIN_PCH_TESTS <gmock/gmock.h> <gtest/gtest.h>)

# The donors: one tiny object library per kind, compiled with the flags every target shares.
# GCC refuses (and -Winvalid-pch, which CMake adds, reports) a header whose flags differ.
function(velquin_pch_donors)
  if(NOT VELQUIN_PCH)
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/generated/pch_donor.cpp)
  file(WRITE ${src} "// Compiles the precompiled header of its target and nothing else.\n")
  set(kinds portable)
  if(WIN32)
    list(APPEND kinds windows)
  endif()
  if(VELQUIN_BUILD_TESTS)
    list(APPEND kinds tests)
    if(WIN32)
      list(APPEND kinds tests_windows)
    endif()
  endif()
  foreach(kind ${kinds})
    set(headers ${VELQUIN_PCH_PORTABLE})
    if(kind MATCHES "windows")
      list(APPEND headers ${VELQUIN_PCH_WINDOWS})
    endif()
    add_library(velquin_pch_${kind} OBJECT ${src})
    target_link_libraries(velquin_pch_${kind} PRIVATE velquin::json)
    if(kind MATCHES "tests")
      list(APPEND headers ${VELQUIN_PCH_TESTS})
      target_link_libraries(velquin_pch_${kind} PRIVATE GTest::gmock GTest::gtest)
      velquin_test_flags(velquin_pch_${kind})
    endif()
    target_precompile_headers(velquin_pch_${kind} PRIVATE ${headers})
  endforeach()
endfunction()

# Test code is compiled for a quick build rather than for speed or a debugger's every variable;
# what the tests exercise in the libraries stays at the build's own level, and line tables (-g1)
# still give a failure's stack. Under MinGW -Og halves the time of -O2 -g; under clang with the
# sanitizers (the native build) -O0 halves that of -O1.
function(velquin_test_flags target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -O0 -g1)
  else()
    target_compile_options(${target} PRIVATE -g1 $<$<NOT:$<CONFIG:Debug>>:-Og>)
  endif()
endfunction()

# velquin_use_pch(target KIND): KIND is portable, windows, tests or tests_windows.
function(velquin_use_pch target kind)
  if(VELQUIN_PCH AND TARGET velquin_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM velquin_pch_${kind})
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
  if(V_WIN)
    velquin_use_pch(${name} windows)
  else()
    velquin_use_pch(${name} portable)
  endif()
endfunction()

# The Windows tests run in parallel lanes (scripts/wine-ctest): each lane is a display, a Wine
# prefix and a stand-in service of its own, and every test under Wine takes one lane.
set(VELQUIN_TEST_LANES 3 CACHE STRING "Parallel lanes of the Windows tests (scripts/wine-ctest)")

# velquin_test(name [WIN] SOURCES ... [LIBS ...] [TIMEOUT s] [COST s])
# One binary is one CTest test: under Wine every start costs, so binaries group many cases.
# COST, the seconds it usually takes, lets CTest start the long ones first on a fresh clone.
function(velquin_test name)
  cmake_parse_arguments(V "WIN" "TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT VELQUIN_BUILD_TESTS OR (V_WIN AND NOT WIN32))
    return()
  endif()
  add_executable(${name} ${V_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${V_LIBS} GTest::gmock GTest::gtest_main)
  velquin_warnings(${name})
  velquin_test_flags(${name})
  if(V_WIN)
    velquin_use_pch(${name} tests_windows)
  else()
    velquin_use_pch(${name} tests)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT V_TIMEOUT)
    set(V_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${V_TIMEOUT}
    ENVIRONMENT "VELQUIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELQUIN_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(WIN32)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "lanes:1")
  endif()
  if(V_COST)
    set_tests_properties(${name} PROPERTIES COST ${V_COST})
  endif()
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
