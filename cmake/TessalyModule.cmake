# One library per module folder: every .cpp below the folder except those under
# tests/. The repository root is the include root, so headers are included as
# "loudness/LoudnessMeter.hpp". Tests in the module's tests/ folder become one
# GoogleTest executable.
function(tessaly_module target)
    cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/tests/")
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
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
        if(tests)
            add_executable(${target}Tests ${tests})
            target_link_libraries(${target}Tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
            target_compile_definitions(${target}Tests PRIVATE
                TESSALY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                TESSALY_BINARY_DIR="${CMAKE_BINARY_DIR}")
            gtest_discover_tests(${target}Tests DISCOVERY_MODE PRE_TEST
                WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                PROPERTIES ENVIRONMENT "TZ=Europe/Berlin")
        endif()
    endif()
endfunction()
