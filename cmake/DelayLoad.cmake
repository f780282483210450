# Delay-loaded system DLLs for the program's exe.
#
# Windows looks for a DLL the exe imports in the exe's own folder before System32 unless the
# DLL is one of its KnownDLLs; people run the exe from their Downloads folder, where anyone's
# winhttp.dll may lie. A delay-loaded DLL is not loaded with the exe but on the first call into
# it, through LoadLibrary, and by then the program has limited the search to System32
# (SetDefaultDllDirectories, the first thing it does). scripts/check-imports checks that what is
# left in the import table is known to Windows.
#
# MinGW's import libraries bind at load time; for every DLL named here a delay-import library of
# the same name (lib<dll>.a) is made with dlltool from the exports of MinGW's own, at configure
# time, into a folder that only the exe's link searches first. The libraries that use the DLL
# keep naming it as before (target_link_libraries(... winhttp)); the test binaries keep the
# import libraries.

# velquin_delay_load(TARGET DLL...): DLL without ".dll", as its import library is named.
function(velquin_delay_load target)
  if(NOT WIN32)
    return()
  endif()
  get_filename_component(compiler_dir ${CMAKE_C_COMPILER} DIRECTORY)
  string(REGEX REPLACE "-gcc(-posix)?$" "" triple_path ${CMAKE_C_COMPILER})
  get_filename_component(triple ${triple_path} NAME)
  find_program(VELQUIN_DLLTOOL NAMES ${triple}-dlltool HINTS ${compiler_dir} REQUIRED)
  find_program(VELQUIN_NM NAMES ${triple}-nm HINTS ${compiler_dir} REQUIRED)
  set(dir ${PROJECT_BINARY_DIR}/delay-import)
  file(MAKE_DIRECTORY ${dir})
  foreach(dll ${ARGN})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${dll}.a
      OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${import_lib}" OR NOT EXISTS "${import_lib}")
      message(FATAL_ERROR "no import library lib${dll}.a for ${triple}")
    endif()
    set(out ${dir}/lib${dll}.a)
    # Made again only when the toolchain's import library or this file changes.
    if(EXISTS ${out} AND NOT ${import_lib} IS_NEWER_THAN ${out} AND NOT ${CMAKE_CURRENT_FUNCTION_LIST_FILE} IS_NEWER_THAN ${out})
      continue()
    endif()
    execute_process(COMMAND ${VELQUIN_NM} -g --defined-only ${import_lib}
      OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${VELQUIN_NM} could not read ${import_lib}")
    endif()
    # A function has both its thunk X and its import slot __imp_X; data has the slot only and
    # cannot be delay-loaded, so it is left out (a use of it then fails to link, visibly).
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    set(defined "")
    foreach(line ${lines})
      if(line MATCHES " [A-Z] ([^ ]+)$")
        list(APPEND defined ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(exports "")
    foreach(symbol ${defined})
      if(symbol MATCHES "^__imp_(.+)$")
        set(name ${CMAKE_MATCH_1})
        if(name IN_LIST defined)
          # i686 decorates C names with a leading underscore; the .def file names them without.
          if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            string(REGEX REPLACE "^_" "" name ${name})
          endif()
          list(APPEND exports ${name})
        endif()
      endif()
    endforeach()
    if(NOT exports)
      message(FATAL_ERROR "no functions exported by ${import_lib}")
    endif()
    list(REMOVE_DUPLICATES exports)
    list(SORT exports)
    list(JOIN exports "\n" export_lines)
    file(WRITE ${dir}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${export_lines}\n")
    # i686: stdcall names keep their @N in the library's symbols and lose it in the DLL (-k).
    set(kill_at "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(kill_at -k)
    endif()
    # dlltool names the library's symbols after the output path it is given: a bare file name,
    # so that no folder of this machine reaches the symbols (and a build elsewhere, with
    # scripts/package --verify, the same bytes).
    execute_process(COMMAND ${VELQUIN_DLLTOOL} ${kill_at} --input-def ${dll}.def --dllname ${dll}.dll
        --output-delaylib lib${dll}.a --temp-prefix ${dll}-delay
      WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed)
    if(failed)
      file(REMOVE ${out})
      message(FATAL_ERROR "${VELQUIN_DLLTOOL} could not make the delay-import library for ${dll}")
    endif()
  endforeach()
  target_link_directories(${target} BEFORE PRIVATE ${dir})
endfunction()
