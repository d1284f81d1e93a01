# Registers the probe's cases as the test programs' are, per suite and per
# case, runs them with ctest and compares each test's outcome with the
# table below; then the cases that scripts/skippedcases.py names from the
# tests' reports with those that skip. Inputs: PROBE, LIST_SCRIPT,
# SKIPPED_SCRIPT, WORK_DIR.

# test name, then the outcome ctest must report for it
set(per_suite
    Mixed Failed
    SkipAndFail Failed
    AllSkip Skipped
    SomeSkip Passed
    OnlyOne Skipped)
set(per_case
    Mixed.Passes Passed
    Mixed.Skips Skipped
    Mixed.Fails Failed
    AllSkip.First Skipped
    SomeSkip.Passes Passed)
# What the summary lists in either mode: every case that skipped, also
# those of suites that CTest counts as passed or failed.
set(skipped_summary "Skipped test cases (6):
    AllSkip.First
    AllSkip.Second
    Mixed.Skips
    OnlyOne.Skips
    SkipAndFail.Skips
    SomeSkip.Skips
")

set(failures "")
foreach(mode suite case)
    set(dir "${WORK_DIR}/${mode}")
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    set(each OFF)
    if(mode STREQUAL "case")
        set(each ON)
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=${PROBE}"
                            -D "CTEST_FILE=${dir}/probe_tests.cmake" -D "EACH_TEST=${each}"
                            -D "TEST_ENVIRONMENT=LC_ALL=C.UTF-8" -D "TEST_TIMEOUT=60"
                            -D "TEST_LABEL=registration_probe"
                            -D "TEST_RESULTS_DIR=${dir}/test-results" -P "${LIST_SCRIPT}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "registering the probe's cases failed (${rc})")
    endif()
    file(WRITE "${dir}/CTestTestfile.cmake" "include(probe_tests.cmake)\n")
    execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${dir}" -L "^registration_probe$"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(mode STREQUAL "suite")
        set(expected ${per_suite})
    else()
        set(expected ${per_case})
    endif()
    list(LENGTH expected length)
    math(EXPR last "${length} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET expected ${i} name)
        list(GET expected ${j} outcome)
        string(REPLACE "." "\\." pattern "${name}")
        if(NOT out MATCHES "Test +#[0-9]+: ${pattern} [^\n]*(Passed|Failed|Skipped)")
            string(APPEND failures "${mode}: ${name} not run\n")
        elseif(NOT CMAKE_MATCH_1 STREQUAL outcome)
            string(APPEND failures "${mode}: ${name} ${CMAKE_MATCH_1}, expected ${outcome}\n")
        endif()
    endforeach()
    execute_process(COMMAND python3 "${SKIPPED_SCRIPT}" "${dir}" OUTPUT_VARIABLE summary)
    if(NOT summary STREQUAL skipped_summary)
        string(APPEND failures "${mode}: the skipped cases listed as\n${summary}")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}ctest said:\n${out}")
endif()
