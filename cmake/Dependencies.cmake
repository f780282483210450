# Third-party code. Every dependency is named in the README with the reason it is there.

# nlohmann/json: header-only. The MinGW builds must never see the Linux /usr/include, so the
# library is copied into a folder of its own that exposes nothing else.
set(VELQUIN_JSON_SOURCE /usr/include/nlohmann CACHE PATH "nlohmann/json headers (Debian nlohmann-json3-dev)")
if(NOT EXISTS ${VELQUIN_JSON_SOURCE}/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found at ${VELQUIN_JSON_SOURCE}; run scripts/bootstrap")
endif()
file(COPY ${VELQUIN_JSON_SOURCE} DESTINATION ${PROJECT_BINARY_DIR}/_deps/json/include)
add_library(velquin_json INTERFACE)
target_include_directories(velquin_json SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/_deps/json/include)
add_library(velquin::json ALIAS velquin_json)

# GoogleTest from Debian's sources, built with the project's own compiler in every preset.
if(VELQUIN_BUILD_TESTS)
  set(VELQUIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian googletest)")
  if(NOT EXISTS ${VELQUIN_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found at ${VELQUIN_GTEST_SOURCE}; run scripts/bootstrap")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VELQUIN_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The Debian source packages compiled into the exes, each as "NAME VERSION DIR" in
# decoder-sources.txt of the build folder: the versions actually built, from the top entry of
# the unpacked source's debian/changelog (dpkg-source unpacked it with the source;
# scripts/source-version.sh reads the same line to decide when the cache is stale).
# tools/release/make-notices names them in THIRD-PARTY-NOTICES.txt, and scripts/package
# refuses to ship notices that name another version. A changed changelog configures again.
set(VELQUIN_DECODER_SOURCES_FILE ${PROJECT_BINARY_DIR}/decoder-sources.txt)
file(WRITE ${VELQUIN_DECODER_SOURCES_FILE} "")
function(velquin_record_debian_source name dir)
  set(changelog ${dir}/debian/changelog)
  if(NOT EXISTS ${changelog})
    message(FATAL_ERROR "${changelog} is missing: ${dir} is not an unpacked Debian source package; run scripts/bootstrap")
  endif()
  file(STRINGS ${changelog} top LIMIT_COUNT 1)
  if(NOT top MATCHES "^${name} \\(([^)]+)\\)")
    message(FATAL_ERROR "no version of ${name} in ${changelog}: '${top}'")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(APPEND ${VELQUIN_DECODER_SOURCES_FILE} "${name} ${CMAKE_MATCH_1} ${dir}\n")
endfunction()

# libwebp's decoder (WIC cannot be relied on for WebP), in every build: the icon decoding is
# portable and tested natively under the sanitizers too. Built from Debian's source package,
# unpacked with its patches by scripts/bootstrap.
set(VELQUIN_WEBP_SOURCE ${PROJECT_SOURCE_DIR}/build/_cache/libwebp CACHE PATH "Unpacked libwebp source package")
if(NOT EXISTS ${VELQUIN_WEBP_SOURCE}/src/webp/decode.h)
  message(FATAL_ERROR "libwebp source not found at ${VELQUIN_WEBP_SOURCE}; run scripts/bootstrap")
endif()
velquin_record_debian_source(libwebp ${VELQUIN_WEBP_SOURCE})
file(GLOB webp_sources
  ${VELQUIN_WEBP_SOURCE}/src/dec/*.c
  ${VELQUIN_WEBP_SOURCE}/src/dsp/*.c
  ${VELQUIN_WEBP_SOURCE}/src/utils/*.c)
# Decoder only: the encoder halves of the shared folders are not needed.
list(FILTER webp_sources EXCLUDE REGEX "/dsp/(cost|enc|ssim)[^/]*\\.c$|/utils/(bit_writer|huffman_encode|quant_levels)_utils\\.c$")
add_library(velquin_webpdecoder STATIC ${webp_sources})
target_include_directories(velquin_webpdecoder SYSTEM PUBLIC ${VELQUIN_WEBP_SOURCE}/src)
target_include_directories(velquin_webpdecoder PRIVATE ${VELQUIN_WEBP_SOURCE})
target_compile_options(velquin_webpdecoder PRIVATE -w)
add_library(velquin::webpdecoder ALIAS velquin_webpdecoder)

# zbar's QR decoder (LGPL-2.1-or-later, kept in a library of its own so it can be rebuilt and
# relinked), in every build: the QR decoding is portable and tested natively too. Built from
# Debian's source package, unpacked with its patches by scripts/bootstrap; only the 15 files of
# the QR reader, with our own config.h and iconv stand-in (cmake/zbar/). decoder.c is compiled
# from a copy in the build tree with our one-line patch applied; the unpacked source stays as
# Debian ships it.
set(VELQUIN_ZBAR_SOURCE ${PROJECT_SOURCE_DIR}/build/_cache/zbar CACHE PATH "Unpacked zbar source package")
if(NOT EXISTS ${VELQUIN_ZBAR_SOURCE}/zbar/qrcode/qrdec.c)
  message(FATAL_ERROR "zbar source not found at ${VELQUIN_ZBAR_SOURCE}; run scripts/bootstrap")
endif()
velquin_record_debian_source(zbar ${VELQUIN_ZBAR_SOURCE})
file(STRINGS ${VELQUIN_ZBAR_SOURCE}/configure.ac zbar_init REGEX "^AC_INIT\\(")
if(NOT zbar_init MATCHES "\\[([0-9]+)\\.([0-9]+)\\.([0-9]+)\\]")
  message(FATAL_ERROR "no version in ${VELQUIN_ZBAR_SOURCE}/configure.ac")
endif()
set(ZBAR_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ZBAR_VERSION_MINOR ${CMAKE_MATCH_2})
set(ZBAR_VERSION_PATCH ${CMAKE_MATCH_3})
set(zbar_generated ${PROJECT_BINARY_DIR}/_deps/zbar)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zbar/config.h.in ${zbar_generated}/include/config.h @ONLY)
find_program(VELQUIN_PATCH patch REQUIRED)
set(zbar_patch ${PROJECT_SOURCE_DIR}/cmake/zbar/decoder-reset-span.patch)
add_custom_command(OUTPUT ${zbar_generated}/decoder.c
  COMMAND ${VELQUIN_PATCH} --quiet --output=${zbar_generated}/decoder.c
          ${VELQUIN_ZBAR_SOURCE}/zbar/decoder.c ${zbar_patch}
  DEPENDS ${VELQUIN_ZBAR_SOURCE}/zbar/decoder.c ${zbar_patch}
  COMMENT "Patching zbar's decoder.c")
set(zbar_dir ${VELQUIN_ZBAR_SOURCE}/zbar)
add_library(velquin_zbar STATIC
  ${zbar_generated}/decoder.c
  ${zbar_dir}/error.c ${zbar_dir}/image.c ${zbar_dir}/img_scanner.c ${zbar_dir}/refcnt.c
  ${zbar_dir}/scanner.c ${zbar_dir}/symbol.c ${zbar_dir}/decoder/qr_finder.c
  ${zbar_dir}/qrcode/bch15_5.c ${zbar_dir}/qrcode/binarize.c ${zbar_dir}/qrcode/isaac.c
  ${zbar_dir}/qrcode/qrdec.c ${zbar_dir}/qrcode/qrdectxt.c ${zbar_dir}/qrcode/rs.c
  ${zbar_dir}/qrcode/util.c)
target_include_directories(velquin_zbar SYSTEM PUBLIC ${VELQUIN_ZBAR_SOURCE}/include)
# Ours first: config.h and iconv.h must win over anything of the same name.
target_include_directories(velquin_zbar BEFORE PRIVATE ${zbar_generated}/include ${PROJECT_SOURCE_DIR}/cmake/zbar
   ${zbar_dir})
# Its branch-free minimum and maximum (QR_MINI, QR_MAXI) subtract from INT_MIN and INT_MAX on
# purpose and rely on the difference wrapping: -fwrapv gives that the meaning intended.
target_compile_options(velquin_zbar PRIVATE -w -fwrapv)
if(VELQUIN_SANITIZE OR VELQUIN_FUZZ)
  # Its fixed-point arithmetic shifts negative values left, and its scanner steps backwards
  # through a row by adding a wrapped unsigned offset to the pixel pointer; GCC and clang give
  # both the meaning intended (multiplication, subtraction). Every other check of the
  # sanitizers, and AddressSanitizer's bounds on every pixel read, still apply to it.
  target_compile_options(velquin_zbar PRIVATE -fno-sanitize=shift-base,pointer-overflow)
endif()
if(WIN32)
  target_link_libraries(velquin_zbar PRIVATE winmm)
endif()
add_library(velquin::zbar ALIAS velquin_zbar)

if(NOT WIN32)
  find_package(benchmark REQUIRED)
else()
  # Google Benchmark for the Windows benchmarks (GDI painting is measured under Wine, where it
  # runs), built from Debian's source package `benchmark` as scripts/bootstrap unpacks it. Only
  # built for a benchmark that is asked for; without the sources there is no Windows benchmark.
  set(VELQUIN_BENCHMARK_SOURCE ${PROJECT_SOURCE_DIR}/build/_cache/benchmark CACHE PATH "Unpacked benchmark source package")
  if(EXISTS ${VELQUIN_BENCHMARK_SOURCE}/src/benchmark.cc)
    file(GLOB benchmark_sources ${VELQUIN_BENCHMARK_SOURCE}/src/*.cc)
    list(FILTER benchmark_sources EXCLUDE REGEX "/benchmark_main\\.cc$")
    add_library(velquin_benchmark STATIC EXCLUDE_FROM_ALL ${benchmark_sources})
    target_compile_definitions(velquin_benchmark PUBLIC BENCHMARK_STATIC_DEFINE PRIVATE HAVE_STD_REGEX HAVE_STEADY_CLOCK)
    target_include_directories(velquin_benchmark SYSTEM PUBLIC ${VELQUIN_BENCHMARK_SOURCE}/include)
    target_include_directories(velquin_benchmark PRIVATE ${VELQUIN_BENCHMARK_SOURCE}/src)
    # Its Windows system queries are written for the narrow API.
    target_compile_options(velquin_benchmark PRIVATE -w -UUNICODE -U_UNICODE)
    target_link_libraries(velquin_benchmark PUBLIC shlwapi)
    add_library(benchmark::benchmark ALIAS velquin_benchmark)
  endif()
endif()
