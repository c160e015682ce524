# Shared target settings. Every target of the project calls setup_target_defaults().

# The same sources give the same bytes: no build paths in the objects.
set(SETUP_PREFIX_MAP "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")

function(setup_target_defaults target)
  get_target_property(kind ${target} TYPE)
  # One include root: every project include names its folder ("stub/util/Files.h").
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> ${SETUP_PREFIX_MAP}
                         $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(SETUP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(WIN32)
    # ANSI API throughout: every text of the system is an 8-bit string.
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
    # Every function and variable in a section of its own, so the link keeps only what is used.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    if(kind STREQUAL "EXECUTABLE" OR kind STREQUAL "SHARED_LIBRARY" OR kind STREQUAL "MODULE_LIBRARY")
      # Only Windows system DLLs may be imported; no link timestamp so builds are reproducible.
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp
                          -Wl,--gc-sections)
    endif()
  endif()
  if(SETUP_SANITIZE OR SETUP_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(SETUP_FUZZ)
    # Coverage for the fuzzers in every library they drive.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# A deliverable leaves the build without symbols. The link's full output stays beside it as
# <file>.symbols for the static checks that read symbol names and addresses. Rewriting the PE
# file would stamp it with the time of day: SOURCE_DATE_EPOCH=0 keeps the header free of it, as
# the link left it (--no-insert-timestamp). The link map (<file>.map) tells where the bytes go
# (tools/footprint/size_table.py).
function(strip_shipped_binary target)
  target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE:${target}>.map")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.symbols
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMENT "Stripping the symbols from $<TARGET_FILE_NAME:${target}>")
endfunction()

# A GoogleTest program: host tests run natively, Windows tests through the Wine wrapper
# (CMAKE_CROSSCOMPILING_EMULATOR) inside the Wine fixture.
function(add_setup_test name)
  # SERIAL: the test runs alone (it sends keys to its windows and needs the focus).
  # LOCKS: resources it must not share with a test running at the same time.
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  setup_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  if(WIN32 AND NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    return() # 32-bit code cannot run here: the i686 build only proves the tests compile.
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" RUN_SERIAL ${ARG_SERIAL})
  if(ARG_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  if(WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# A fuzz target: SOURCES define LLVMFuzzerTestOneInput. The host-fuzz build makes a libFuzzer
# program of it (scripts/fuzz runs every target listed in fuzz-targets.txt); the sanitizer
# build links a plain replay main instead. Both run the committed inputs (seeds/<name> and
# regressions/<name> beside the calling CMakeLists.txt) once as a test.
function(add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  setup_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(SETUP_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
  endif()
  set(inputs)
  foreach(kind IN ITEMS seeds regressions)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${kind}/${name})
      list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/${kind}/${name})
    endif()
  endforeach()
  if(NOT inputs)
    message(FATAL_ERROR "fuzz target ${name} has no committed inputs (seeds/${name})")
  endif()
  if(SETUP_FUZZ)
    add_test(NAME ${name}.replay COMMAND ${name} -runs=0 ${inputs})
  else()
    add_test(NAME ${name}.replay COMMAND ${name} ${inputs})
  endif()
  set_tests_properties(${name}.replay PROPERTIES TIMEOUT 120)
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name} ${area}\n")
endfunction()

# The path by which a Windows program under Wine sees a Unix path (drive Z:), for
# compile definitions such as where a test finds the stub it packs.
function(wine_path out unix_path)
  string(REPLACE "/" "\\\\" converted "${unix_path}")
  set(${out} "Z:${converted}" PARENT_SCOPE)
endfunction()

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINE_HARNESS_STATE=${CMAKE_BINARY_DIR}/wine
      ${CMAKE_SOURCE_DIR}/tests/wine/wine-run)
endif()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order: one
# folder per area of tests, each adding its own.
function(add_area_subdirectories)
  file(GLOB areas LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT areas)
  foreach(area IN LISTS areas)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
      add_subdirectory(${area})
    endif()
  endforeach()
endfunction()
