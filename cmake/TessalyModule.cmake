# What each module's library may link among ours, by the levels: arrows point only down. The
# levels test in SupportTests checks every include; these lists check the link lines.
set(TESSALY_MODULES Support ZuzaridiZid PTSLKit KeloAPIKit TessalyCore TessalyModel Tessaly)
set(TESSALY_BELOW_Support "")
set(TESSALY_BELOW_ZuzaridiZid Support)
set(TESSALY_BELOW_PTSLKit Support)
set(TESSALY_BELOW_KeloAPIKit Support)
set(TESSALY_BELOW_TessalyCore Support ZuzaridiZid PTSLKit KeloAPIKit)
set(TESSALY_BELOW_TessalyModel Support ZuzaridiZid PTSLKit KeloAPIKit TessalyCore)
set(TESSALY_BELOW_Tessaly Support ZuzaridiZid PTSLKit KeloAPIKit TessalyCore TessalyModel)

# Stops the configuration when `target` names a module of ours (or its Testing target) that its
# level may not link.
function(tessaly_check_links target)
    if(NOT target IN_LIST TESSALY_MODULES)
        message(FATAL_ERROR "${target} is no module of the levels: add it to cmake/TessalyModule.cmake")
    endif()
    foreach(dep ${ARGN})
        string(REGEX REPLACE "Testing$" "" module "${dep}")
        if(module IN_LIST TESSALY_MODULES AND NOT module STREQUAL target
           AND NOT module IN_LIST TESSALY_BELOW_${target})
            message(FATAL_ERROR "${target} may not link ${dep}: it links only ${TESSALY_BELOW_${target}}")
        endif()
    endforeach()
endfunction()

# One library per module folder: every .cpp below the folder except those under tests/ and
# testing/. The repository root is the include root, so headers are included as
# "loudness/meter/LoudnessMeter.hpp". Helpers shared by test suites live in the module's
# testing/ folder, a target of its own (<Module>Testing) that the product never links. The tests
# below tests/ become one GoogleTest executable.
function(tessaly_module target)
    cmake_parse_arguments(ARG "" "TEST_SHARDS;TEST_COST" "DEPS;TEST_DEPS;TESTING_DEPS;TESTS_ALONE;TEST_TABLES" ${ARGN})
    tessaly_check_links(${target} ${ARG_DEPS} ${ARG_TEST_DEPS} ${ARG_TESTING_DEPS})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/tests?/|/testing/")
    if(CMAKE_CURRENT_SOURCE_DIR IN_LIST TESSALY_FUZZ_MODULE_DIRS)
        # The fuzz build compiles only what its targets reach (cmake/FuzzSources.cmake).
        set(reached "")
        foreach(source ${sources})
            if(source IN_LIST TESSALY_FUZZ_SOURCES)
                list(APPEND reached ${source})
            endif()
        endforeach()
        set(sources ${reached})
    endif()
    if(NOT sources)
        # An empty module still exists, so modules above can already name it.
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    tessaly_unity(${target})

    if(TESSALY_TESTS)
        tessaly_testing(${target} DEPS ${ARG_TESTING_DEPS})
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
        # A program the tests start as a child (tests/programs/<Name>.cpp) is built on its own, as
        # bin/<module><Name>: a small program starts far faster under the sanitizers than the suite.
        file(GLOB programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.cpp)
        list(FILTER tests EXCLUDE REGEX "/tests/programs/")
        if(tests)
            add_executable(${target}Tests ${tests})
            target_link_libraries(${target}Tests PRIVATE ${target} ${target}Testing ${ARG_TEST_DEPS}
                GTest::gtest GTest::gmock GTest::gtest_main)
            tessaly_test_defaults(${target}Tests)
            tessaly_add_tests(${target}Tests SHARDS ${ARG_TEST_SHARDS} COST ${ARG_TEST_COST} ALONE ${ARG_TESTS_ALONE}
                TABLES ${ARG_TEST_TABLES} ENVIRONMENT "TZ=Europe/Berlin")
            foreach(program ${programs})
                get_filename_component(name ${program} NAME_WE)
                add_executable(${target}${name} ${program})
                target_link_libraries(${target}${name} PRIVATE ${target} ${target}Testing)
                tessaly_test_defaults(${target}${name} CHILD)
                add_dependencies(${target}Tests ${target}${name})
            endforeach()
        endif()
    endif()
endfunction()

# A GoogleTest program as ctest tests: its tests split into SHARDS runs of the program (GoogleTest's
# own sharding), which ctest runs side by side. One run per test started the larger sanitized
# programs hundreds of times, and each start (mapping and registering the sanitizers' tables of a
# program of several hundred megabytes) cost more CPU than most of the tests themselves.
#
# A test that runs for minutes (ALONE, its full GoogleTest name) is a ctest test of its own, which
# ctest starts before all others: in a shard it held up the end of the run by its whole length
# once the other shards were done.
#
# A table of cases that runs for minutes alone too (a kill at every step of a run) is named in
# TABLES with the number of shares it runs in: each share is a ctest test of its own that takes
# every count-th unit of the table (support/testing/TableShare.hpp), so the shares run beside the
# rest on every core rather than one test for two minutes on one. Before them ctest empties the
# folder where the shares add up their figures for the whole table (a fixture of the shares).
#
# COST, about the seconds a share takes on two cores, starts the longer shares before the shorter
# ones. A fresh build has no timings of its own, and ctest started the shares in the order they
# were added: the road's came last and ran on alone for the last minute.
function(tessaly_add_tests target)
    cmake_parse_arguments(ARG "" "SHARDS;COST" "ENVIRONMENT;ALONE;TABLES" ${ARGN})
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS 1)
    endif()
    if(NOT ARG_COST)
        set(ARG_COST 0)
    endif()
    foreach(test ${ARG_ALONE})
        add_test(NAME ${target}.${test} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        # A name that no longer matches would run nothing and pass: none passed is a failure.
        # Each its own state folder: the ledger of deliveries the app and the road keep there is
        # never the user's, nor shared with tests running beside it.
        set_tests_properties(${target}.${test} PROPERTIES ENVIRONMENT
            "${ARG_ENVIRONMENT};GTEST_FILTER=${test};XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/state/${target}.${test}"
            COST 1000 FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
    endforeach()
    set(tables "")
    while(ARG_TABLES)
        list(POP_FRONT ARG_TABLES test shares)
        if(NOT shares MATCHES "^[1-9][0-9]*$")
            message(FATAL_ERROR "TABLES of ${target}: ${test} wants its number of shares, not '${shares}'")
        endif()
        list(APPEND tables ${test})
        set(tally ${CMAKE_CURRENT_BINARY_DIR}/table-tally/${test})
        add_test(NAME ${target}.${test}.tally COMMAND ${CMAKE_COMMAND} -E rm -rf ${tally})
        set_tests_properties(${target}.${test}.tally PROPERTIES FIXTURES_SETUP ${target}.${test})
        math(EXPR last "${shares} - 1")
        foreach(share RANGE ${last})
            add_test(NAME ${target}.${test}.${share} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
            set_tests_properties(${target}.${test}.${share} PROPERTIES
                ENVIRONMENT "${ARG_ENVIRONMENT};GTEST_FILTER=${test};TESSALY_TABLE_SHARE=${share}/${shares};TESSALY_TABLE_TALLY=${tally};XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/state/${target}.${test}.${share}"
                FIXTURES_REQUIRED ${target}.${test} COST 1000 FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
        endforeach()
    endwhile()
    list(APPEND ARG_ALONE ${tables})
    list(JOIN ARG_ALONE ":" excluded)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
        add_test(NAME ${target}.${shard} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set(environment "${ARG_ENVIRONMENT};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
            "XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/state/${target}.${shard}")
        if(ARG_ALONE)
            list(APPEND environment "GTEST_FILTER=-${excluded}")
        endif()
        set_tests_properties(${target}.${shard} PROPERTIES ENVIRONMENT "${environment}" COST ${ARG_COST})
    endforeach()
endfunction()

# The module's testing/ folder as <module>Testing: a static library when it has sources, an
# interface library of headers otherwise, and an empty interface when the folder is absent.
function(tessaly_testing target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp)
    if(helpers)
        add_library(${target}Testing STATIC ${helpers})
        target_link_libraries(${target}Testing PUBLIC ${target} ${ARG_DEPS} GTest::gtest GTest::gmock)
        tessaly_test_defaults(${target}Testing)
    else()
        add_library(${target}Testing INTERFACE)
        target_link_libraries(${target}Testing INTERFACE ${target} ${ARG_DEPS} GTest::gtest GTest::gmock)
    endif()
endfunction()

# What every test target and test helper is compiled with: where the sources and the build are,
# and the precompiled heavy headers. A CHILD, a program the tests start, is the product's code
# around a small main: it keeps every sanitizer of the build and compiles without the test headers.
function(tessaly_test_defaults target)
    cmake_parse_arguments(ARG "CHILD" "" "" ${ARGN})
    target_compile_definitions(${target} PRIVATE
        TESSALY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TESSALY_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(TESSALY_PCH AND NOT ARG_CHILD)
        tessaly_test_pch()
        target_precompile_headers(${target} REUSE_FROM TessalyTestPCH)
    endif()
    if(ARG_CHILD)
        tessaly_test_compile_options(${target} CHILD)
    else()
        tessaly_test_compile_options(${target})
    endif()
    tessaly_unity(${target})
endfunction()

function(tessaly_test_compile_options target)
    cmake_parse_arguments(ARG "CHILD" "" "" ${ARGN})
    if(NOT TESSALY_TEST_DEBUG_INFO)
        target_compile_options(${target} PRIVATE -g0)
    endif()
    if(NOT TESSALY_TEST_OPTIMIZE)
        target_compile_options(${target} PRIVATE -O0)
    endif()
    if(TESSALY_SANITIZE AND NOT TESSALY_TEST_UBSAN AND NOT ARG_CHILD)
        target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
        # A file of the product that a test target compiles itself keeps both sanitizers: alone,
        # since its batch and the test headers are compiled without one. The properties are the
        # folder's, so the program that has the file compiles it alone too (a few seconds).
        get_target_property(sources ${target} SOURCES)
        foreach(source ${sources})
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
            cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" generated)
            if(path MATCHES "\\.cpp$" AND NOT path MATCHES "/(tests?|testing)/" AND NOT generated)
                set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES
                    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -fsanitize=undefined)
            endif()
        endforeach()
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            # Once every target of the project is known: the libraries it links are all made then.
            cmake_language(EVAL CODE
                "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL tessaly_product_first [[${target}]])")
        endif()
    endif()
endfunction()

# Ninety-six source files to one translation unit (TESSALY_UNITY): in a sanitized build most of a
# file's compile time goes to instantiating and generating the code of nlohmann/json, fmt and
# GoogleTest, which a batch does once; sixteen rather than eight saved a tenth of the build,
# thirty-two rather than sixteen a fifth of the platform kit's, its largest module, and ninety-six
# rather than thirty-two a third of the kit's again (224 s rather than 341 s, 3 GB a batch). A type
# in an anonymous namespace is then "in an included file", which is what g++'s -Wsubobject-linkage
# warns about. A test file whose helpers are named as another file's keeps them in a namespace
# named after the file (KeloSessionTest.cpp: KeloSessionTests), so it shares a batch too.
#
# The batches of a target are as even as its largest allowed batch lets them be: 242 sources in
# batches of 96 were 96, 96 and 50, and the two long ones ran on after the short one was done;
# in three of 81 they end together. The size is settled at the end of the target's folder, once
# it has set the files that compile alone and any largest batch of its own.
function(tessaly_unity target)
    if(TESSALY_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 96)
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        # A deferred call reads its arguments when it runs: the name goes in as text.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL tessaly_even_batches [[${target}]])")
    endif()
endfunction()

function(tessaly_even_batches target)
    get_target_property(largest ${target} UNITY_BUILD_BATCH_SIZE)
    if(NOT largest GREATER 0)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(batched 0)
    foreach(source ${sources})
        get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
        if(source MATCHES "\\.(cpp|cxx|cc)$" AND NOT alone)
            math(EXPR batched "${batched} + 1")
        endif()
    endforeach()
    if(batched EQUAL 0)
        return()
    endif()
    math(EXPR batches "(${batched} + ${largest} - 1) / ${largest}")
    math(EXPR size "(${batched} + ${batches} - 1) / ${batches}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# GoogleTest, gMock, nlohmann/json and fmt make up most of a test file's compile time: they are
# compiled once, in a target of their own, and every test target and test helper reuses the
# result. Reuse needs the same flags and definitions, so the target links what the tests link.
function(tessaly_test_pch)
    if(TARGET TessalyTestPCH)
        return()
    endif()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/TessalyTestPCH.cpp CONTENT "// The precompiled test headers.\n")
    add_library(TessalyTestPCH OBJECT ${CMAKE_BINARY_DIR}/TessalyTestPCH.cpp)
    target_link_libraries(TessalyTestPCH PRIVATE Support GTest::gtest GTest::gmock)
    tessaly_test_compile_options(TessalyTestPCH)
    target_precompile_headers(TessalyTestPCH PRIVATE
        <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <fmt/format.h>
        <filesystem> <map> <optional> <string> <vector>)
endfunction()

# Links the product's static libraries that the test program `target` reaches whole, ahead of its
# own files (link options come before them). The linker keeps the first copy of an inline function
# or template it reads and drops the later ones: read first, the product's copies, compiled with
# every sanitizer, are the ones the product and the tests both call. Only what is called stays
# (--gc-sections).
function(tessaly_product_first target)
    set(pending ${target})
    set(seen "")
    set(libraries "")
    while(pending)
        list(POP_FRONT pending current)
        set(links "")
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(more ${current} ${property})
            if(more)
                list(APPEND links ${more})
            endif()
        endforeach()
        foreach(link ${links})
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(NOT TARGET ${link} OR link IN_LIST seen)
                continue()
            endif()
            list(APPEND seen ${link})
            get_target_property(imported ${link} IMPORTED)
            if(imported)
                continue()
            endif()
            list(APPEND pending ${link})
            get_target_property(type ${link} TYPE)
            if(type STREQUAL "STATIC_LIBRARY" AND NOT link MATCHES "Testing$")
                list(APPEND libraries "$<TARGET_FILE:${link}>")
            endif()
        endforeach()
    endwhile()
    if(libraries)
        list(JOIN libraries " " files)
        target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive ${files} -Wl,--no-whole-archive")
    endif()
endfunction()
