# The native build (build/native): clang with AddressSanitizer, UBSan and libFuzzer's coverage
# instrumentation. One build serves the native tests and the fuzz targets: every unit is
# compiled with coverage instrumentation, so the libraries the targets link are explored as well;
# only the fuzz targets link libFuzzer's main (tests/fuzz/CMakeLists.txt).
#
# clang 19: libstdc++ 12's <expected> is enabled only when __cpp_concepts >= 202002L, which
# clang defines from version 19 on; Debian 12 ships clang-19 and its runtimes
# (libclang-rt-19-dev).
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)

# -O1 -g without NDEBUG: fast enough to fuzz, asserts stay live, stacks stay readable, and
# quicker to compile than GCC at -O0 with the same sanitizers.
# libstdc++ 12's std::stable_sort calls std::get_temporary_buffer, which C++23 deprecates; clang
# reports that inside the library's own code, so the warning is off here.
set(_velquin_fuzz_flags
  "-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -Wno-deprecated-declarations")
set(CMAKE_C_FLAGS_INIT "${_velquin_fuzz_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_velquin_fuzz_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fsanitize=address,undefined")
