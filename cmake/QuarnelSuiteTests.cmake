# quarnel_discover_suites(<target> [EACH_TEST] [TIMEOUT <s>]): registers the
# cases of a GoogleTest program with CTest after every link, one CTest test
# per suite, or per case with EACH_TEST (for programs whose cases are long
# and need properties of their own). A program that is not built yet
# registers one failing test that says so. Each test writes GoogleTest's
# JSON report to test-results/<test>.json in the build tree, from which
# scripts/skippedcases.py lists the cases that skipped.
function(quarnel_discover_suites target)
    cmake_parse_arguments(ARG "EACH_TEST" "TIMEOUT" "" ${ARGN})
    set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
    set(each OFF)
    if(ARG_EACH_TEST)
        set(each ON)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
                -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
                -D "CTEST_FILE=${ctest_file}"
                -D "EACH_TEST=${each}"
                -D "TEST_ENVIRONMENT=LC_ALL=C.UTF-8"
                -D "TEST_TIMEOUT=${ARG_TIMEOUT}"
                -D "TEST_LABEL=${target}"
                -D "TEST_RESULTS_DIR=${CMAKE_BINARY_DIR}/test-results"
                -P "${PROJECT_SOURCE_DIR}/cmake/QuarnelSuiteTestsList.cmake"
        BYPRODUCTS "${ctest_file}"
        VERBATIM)
    file(WRITE "${include_file}"
        "if(EXISTS [==[${ctest_file}]==])\n"
        "    include([==[${ctest_file}]==])\n"
        "else()\n"
        "    add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
