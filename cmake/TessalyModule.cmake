# One library per module folder: every .cpp below the folder except those under tests/ and
# testing/. The repository root is the include root, so headers are included as
# "loudness/meter/LoudnessMeter.hpp". Helpers shared by test suites live in the module's
# testing/ folder, a target of its own (<Module>Testing) that the product never links. The tests
# below tests/ become one GoogleTest executable.
function(tessaly_module target)
    cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TESTING_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/tests?/|/testing/")
    if(NOT sources)
        # An empty module still exists, so modules above can already name it.
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})

    if(TESSALY_TESTS)
        tessaly_testing(${target} DEPS ${ARG_TESTING_DEPS})
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
        if(tests)
            add_executable(${target}Tests ${tests})
            target_link_libraries(${target}Tests PRIVATE ${target} ${target}Testing ${ARG_TEST_DEPS}
                GTest::gtest GTest::gmock GTest::gtest_main)
            tessaly_test_defaults(${target}Tests)
            gtest_discover_tests(${target}Tests DISCOVERY_MODE PRE_TEST
                WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                PROPERTIES ENVIRONMENT "TZ=Europe/Berlin")
        endif()
    endif()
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

# What every test target and test helper is compiled with: where the sources and the build are.
function(tessaly_test_defaults target)
    target_compile_definitions(${target} PRIVATE
        TESSALY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TESSALY_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
