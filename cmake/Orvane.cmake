# Helpers that every folder's CMakeLists.txt uses, so adding a unit or a test needs no shared edits.

# orvane_library(NAME [DEPS lib...]): a static library from every .cc below the calling folder.
# A folder with no sources yet becomes an INTERFACE library, so dependants can name it already.
function(orvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# orvane_tests(SUBDIR [RECURSE] LIBS lib...): one GoogleTest program per *_test.cc in the calling
# folder (and its subfolders with RECURSE), registered with ctest as SUBDIR.NAME and run on the
# headless host.
function(orvane_tests subdir)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS" ${ARGN})
  # Once the folder is read, its test programs (also those made by hand) take the precompiled test
  # header.
  get_property(deferred DIRECTORY PROPERTY ORVANE_TEST_PCH_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY ORVANE_TEST_PCH_DEFERRED ON)
    cmake_language(DEFER CALL orvane_test_programs_use_pch)
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  endif()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${subdir}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} orvane_test_support GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      ORVANE_TESTDATA_DIR="${ORVANE_TESTDATA_DIR}"
      ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      ORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(env "ORVANE_BACKEND=headless;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
    # A test whose first line is ORVANE_REQUIRE_TESTDATA reads the conformance images: it runs as
    # a ctest entry of its own (SUBDIR.NAME.Suite.Test), reported as skipped when the images are
    # absent, and the program's other tests run as SUBDIR.NAME without it.
    file(READ ${src} text)
    if(text MATCHES "ORVANE_REQUIRE_TESTDATA")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    endif()
    string(REGEX MATCHALL "TEST(_F)?\\([A-Za-z0-9_]+, [A-Za-z0-9_]+\\) {\n  ORVANE_REQUIRE_TESTDATA" found "${text}")
    set(conformance)
    foreach(head ${found})
      string(REGEX REPLACE "TEST(_F)?\\(([A-Za-z0-9_]+), ([A-Za-z0-9_]+)\\).*" "\\2.\\3" name "${head}")
      list(APPEND conformance ${name})
      add_test(NAME ${subdir}.${stem}.${name} COMMAND ${exe} --gtest_filter=${name})
      set_tests_properties(${subdir}.${stem}.${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endforeach()
    if(conformance)
      list(JOIN conformance ":" others)
      add_test(NAME ${subdir}.${stem} COMMAND ${exe} --gtest_filter=-${others})
    else()
      add_test(NAME ${subdir}.${stem} COMMAND ${exe})
    endif()
    set_tests_properties(${subdir}.${stem} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  endforeach()
endfunction()

# orvane_test_programs_use_pch(): every GoogleTest program of the calling folder compiles with the
# precompiled test header of tests/CMakeLists.txt (orvane_test_pch). A program on a library that
# defines macros for its users (SDL's _REENTRANT) is left to parse the header itself: the
# precompiled one is usable only where no macro it could have seen is defined.
function(orvane_test_programs_use_pch)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT libs MATCHES "GTest::")
      continue()
    endif()
    set(defines OFF)
    foreach(lib ${libs})
      if(TARGET ${lib})
        get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
        if(options MATCHES "(^|;)-D")
          set(defines ON)
        endif()
      endif()
    endforeach()
    if(NOT defines)
      target_precompile_headers(${target} REUSE_FROM orvane_test_pch)
    endif()
  endforeach()
endfunction()

# orvane_benchmarks(LIBS lib...): one Google Benchmark program per *_bench.cc in the calling folder.
function(orvane_benchmarks)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cc)
  foreach(src ${benches})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
    target_compile_definitions(${stem} PRIVATE ORVANE_TESTDATA_DIR="${ORVANE_TESTDATA_DIR}")
  endforeach()
endfunction()

# orvane_fuzzer(NAME SOURCE LIBS lib...): a libFuzzer target; its seed corpus is fuzz/corpus/NAME.
function(orvane_fuzzer name src)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_all ${name})
endfunction()

# orvane_plugin(NAME SOURCES src... [LIBS lib...] EXPORTS sym...): a plug-in module NAME.opi.
# Compiled with hidden visibility; a version script keeps exactly the listed entry points in the
# dynamic symbol table, and --exclude-libs,ALL keeps the static libraries linked into it (its own
# copies of base and imaging) private. libplatform.so is shared with the engine.
function(orvane_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".opi"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(JOIN ARG_EXPORTS ";\n    " syms)
  # Written only when its text changes, so a configure that changes nothing relinks nothing.
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${syms};\n  local: *;\n};\n" @ONLY)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} platform)
endfunction()

# orvane_link_codec(TARGET SHARED ARCHIVE...): TARGET and its users need a codec library. Programs
# link the library's static archives (file names, found where Debian's -dev packages put them)
# with their symbols kept private, so starting a program maps no codec library, and a shared
# library that brings its own copy (FreeType's libpng) keeps using that one. Shared objects and
# modules, and builds where an archive is missing, link SHARED, the shared library's target.
function(orvane_link_codec target shared)
  set(archives)
  set(names)
  foreach(file ${ARGN})
    string(MAKE_C_IDENTIFIER "ORVANE_ARCHIVE_${file}" var)
    find_library(${var} NAMES ${file})
    if(NOT ${var})
      target_link_libraries(${target} PUBLIC ${shared})
      return()
    endif()
    list(APPEND archives ${${var}})
    list(APPEND names ${file})
  endforeach()
  set(program "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
  foreach(archive ${archives})
    target_link_libraries(${target} PUBLIC "$<${program}:${archive}>")
  endforeach()
  list(JOIN names ":" hidden)
  target_link_options(${target} INTERFACE "$<${program}:LINKER:--exclude-libs,${hidden}>")
  target_link_libraries(${target} PUBLIC "$<$<NOT:${program}>:${shared}>")
  get_target_property(includes ${shared} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    target_include_directories(${target} PUBLIC ${includes})
  endif()
endfunction()

# orvane_start_path(TARGET SCRIPT): TARGET's link places the functions that SCRIPT names (the code
# every run executes from its start to its exit, written by tools/start_path.sh) side by side in a
# section of their own ahead of the rest of the code. A start then faults in a few pages of code
# instead of a page in every part of the program; where page faults are dear, they are most of a
# short run's time. A name the program no longer has matches nothing.
function(orvane_start_path target script)
  target_link_options(${target} PRIVATE "LINKER:-T,${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# orvane_start_path_build(): which functions a build keeps out of line, and under which names
# (clones such as ".part.0"), is the compiler's choice: it differs with the compiler and the
# optimisation flags. So the build folder's start_path_build.txt holds this build's compiler and
# code-generation flags in one line (warning and debug-information flags leave the code alone and
# are left out): tools/start_path.sh writes it into the lists it makes, and tools.start_path checks
# that a list still names its program's functions only on a build with the same line. Called once,
# by the top folder once every project-wide compile option is set.
function(orvane_start_path_build)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}")
  get_directory_property(options COMPILE_OPTIONS)
  list(APPEND flags ${options})
  list(FILTER flags EXCLUDE REGEX "^(-W|-g|\\$<)")
  list(JOIN flags " " flags)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/start_path_build.txt
       CONTENT "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${flags}\n")
endfunction()
