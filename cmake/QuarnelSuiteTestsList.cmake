# Run after a test program links: asks it for its cases and writes the CTest
# file that registers them, one CTest test per GoogleTest suite (or per case
# with EACH_TEST). A sanitized test program costs about a second of CPU to
# start, more than most of its cases, so a suite shares one start.
#
# Inputs: TEST_EXECUTABLE, CTEST_FILE, EACH_TEST (ON/OFF), TEST_ENVIRONMENT,
# TEST_TIMEOUT, TEST_LABEL (the program's name, for ctest -L),
# TEST_RESULTS_DIR (optional: where each test writes its JSON report, one
# file per test, so that tests running in parallel never share one).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(suite "")
set(suite_cases 0)
set(suite_params "")

# A test counts as skipped only when every case it ran skipped: GoogleTest's
# summary then says "[  SKIPPED ] <all of them>", and a suite where one case
# failed and another skipped is not taken for skipped (CTest puts a skip
# match before the exit status).
macro(quarnel_emit_test test_name filter cases)
    if(${cases} EQUAL 1)
        set(skipped "1 test")
    else()
        set(skipped "${cases} tests")
    endif()
    set(report "")
    if(TEST_RESULTS_DIR)
        string(REPLACE "/" "_" report_name "${test_name}")
        set(report " [==[--gtest_output=json:${TEST_RESULTS_DIR}/${report_name}.json]==]")
    endif()
    string(APPEND content
        "add_test([==[${test_name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==]"
        "${report})\n"
        "set_tests_properties([==[${test_name}]==] PROPERTIES ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]"
        " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] ${skipped}, listed below:]==]"
        " LABELS [==[${TEST_LABEL}]==] ${timeout_property})\n")
endmacro()

# A value-parameterised suite runs once per parameter (a transport, say):
# one test per parameter, so that its halves run side by side.
macro(quarnel_close_suite)
    if(suite AND suite_cases GREATER 0 AND NOT EACH_TEST)
        if(suite_params)
            foreach(param IN LISTS suite_params)
                quarnel_emit_test("${suite}/${param}" "${suite}.*/${param}"
                                  ${suite_param_cases_${param}})
                unset(suite_param_cases_${param})
            endforeach()
        else()
            quarnel_emit_test("${suite}" "${suite}.*" ${suite_cases})
        endif()
    endif()
    set(suite_params "")
endmacro()

set(timeout_property "")
if(TEST_TIMEOUT)
    set(timeout_property "TIMEOUT ${TEST_TIMEOUT}")
endif()
foreach(line IN LISTS lines)
    # Parameterised cases carry "  # GetParam() = ..." after their names.
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line STREQUAL "")
        continue()
    endif()
    if(line MATCHES "^  (.+)$")
        set(case "${CMAKE_MATCH_1}")
        # Disabled cases are not run by a plain filter either.
        if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_|/DISABLED_")
            continue()
        endif()
        math(EXPR suite_cases "${suite_cases} + 1")
        if(suite MATCHES "/" AND case MATCHES "/([A-Za-z0-9_]+)$")
            set(param "${CMAKE_MATCH_1}")
            list(FIND suite_params "${param}" param_index)
            if(param_index EQUAL -1)
                list(APPEND suite_params "${param}")
                set(suite_param_cases_${param} 0)
            endif()
            math(EXPR suite_param_cases_${param} "${suite_param_cases_${param}} + 1")
        endif()
        if(EACH_TEST)
            quarnel_emit_test("${suite}.${case}" "${suite}.${case}" 1)
        endif()
    else()
        quarnel_close_suite()
        string(REGEX REPLACE "\\.$" "" suite "${line}")
        set(suite_cases 0)
    endif()
endforeach()
quarnel_close_suite()
file(WRITE "${CTEST_FILE}" "${content}")
