# Helpers shared by the module folders.
#
# quarnel_module(<name> DEPS <libs...>) makes the static library of one module
# folder from every .cpp in it and its sub-folders (so a new source file needs
# no edit here; re-run of cmake is automatic through CONFIGURE_DEPENDS).
#
# quarnel_test(<name> DEPS <libs...>) makes one GoogleTest program from every
# *_test.cpp in the calling folder and registers its cases with CTest.
# With OWN_MAIN the program brings its own main in a *_fixture.cpp and
# GoogleTest's main is not linked.

set(QUARNEL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

function(quarnel_module name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(NOT sources)
        # A module folder whose first sources are still to come.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${QUARNEL_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(quarnel_test name)
    cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources} ${helpers})
    if(QUARNEL_TSAN)
        # What the thread sanitizer's runtime lacks, filled in for every
        # test program (see tests/tsan/).
        file(GLOB tsan_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/tsan/*.cpp)
        target_sources(${name} PRIVATE ${tsan_sources})
    endif()
    target_compile_options(${name} PRIVATE ${QUARNEL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_compile_definitions(${name} PRIVATE
        QUARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        QUARNEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
endfunction()
