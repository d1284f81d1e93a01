# Helpers shared by the module folders.
#
# quarnel_module(<name> DEPS <libs...>) makes the static library of one module
# folder from every .cpp in it and its sub-folders (so a new source file needs
# no edit here; re-run of cmake is automatic through CONFIGURE_DEPENDS),
# compiled in batches (quarnel_unity).
#
# quarnel_test(<name> DEPS <libs...>) makes one GoogleTest program from every
# *_test.cpp in the calling folder and registers its cases with CTest, one
# CTest test per suite (cmake/QuarnelSuiteTests.cmake); EACH_TEST registers
# every case on its own instead.
# With OWN_MAIN the program brings its own main in a *_fixture.cpp and
# GoogleTest's main is not linked.
#
# quarnel_qt_target(<target>) gives a target of the Qt half the precompiled
# Qt headers (made once, by quarnel_qt_pch_donor, for every module), compiles
# its sources in batches (quarnel_unity) and lets its moc step start without
# waiting for the libraries it links (moc reads only the target's own
# headers). quarnel_module calls it for the modules that link Qt; the
# daemon's targets get it from the root.

include(${CMAKE_CURRENT_LIST_DIR}/QuarnelSuiteTests.cmake)

# A suite runs all its cases in one process, so its limit is that of several
# cases (scripts/test.sh gives a single case 300 s).
set(QUARNEL_SUITE_TIMEOUT 900)

set(QUARNEL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror)

# The modules that stand on Qt: their units and their tests' units start
# from the precompiled Qt headers below.
set(QUARNEL_QT_MODULES coreutil tags op obj daemon)
list(JOIN QUARNEL_QT_MODULES "|" QUARNEL_QT_MODULES_REGEX)

# The Qt Core headers most framework units include; each unit's own parse of
# them cost ten times its own lines. Only Core: Gui and Xml are in a few
# units each.
set(QUARNEL_QT_PCH
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer>
    <QFileInfo> <QHash> <QList> <QMap> <QMetaType> <QMutex> <QMutexLocker>
    <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList>
    <QTimer> <QVariant>)

# A Qt unit's cost is mostly its templates' instantiation and code, made
# again in every unit that uses them: a batch of this many sources makes
# them once. Every source of the target joins a batch, new ones too; one
# that cannot says why with SKIP_UNITY_BUILD_INCLUSION. Twice as many per
# batch as before cut a cold sanitizer build's CPU by 6%, for a largest
# unit of a minute and 1.6 GB.
set(QUARNEL_UNITY_BATCH 16)
# Test files, whose cost is mostly the code of their own cases, gain less
# per batch (quarnel_test says which join one).
set(QUARNEL_TEST_UNITY_BATCH 32)

# The one target that makes the Qt half's precompiled headers: an empty
# unit with the flags every module of the half has (its warnings, Qt Core's
# macros), so that each reuses the header instead of making its own copy of
# the same. The root calls it once the global compile options are set.
function(quarnel_qt_pch_donor)
    find_package(Qt6 REQUIRED COMPONENTS Core)
    add_library(quarnel_qt_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/qtpch.cpp)
    target_compile_options(quarnel_qt_pch PRIVATE ${QUARNEL_WARNINGS}
                           $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    target_link_libraries(quarnel_qt_pch PRIVATE Qt6::Core)
    target_precompile_headers(quarnel_qt_pch PRIVATE ${QUARNEL_QT_PCH})
endfunction()

function(quarnel_qt_target name)
    if(QUARNEL_FUZZ)
        # The fuzz build instruments some modules of the half and not the
        # others: flags one shared header cannot match.
        target_precompile_headers(${name} PRIVATE ${QUARNEL_QT_PCH})
    else()
        target_precompile_headers(${name} REUSE_FROM quarnel_qt_pch)
    endif()
    set_target_properties(${name} PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
    quarnel_unity(${name})
endfunction()

# The sources of a library in batches (unity build): each batch parses the
# headers its sources share once. The client library's half gained as much
# as the Qt half (a third of its compile), so that every module batches.
function(quarnel_unity name)
    set_target_properties(${name} PROPERTIES
        UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE ${QUARNEL_UNITY_BATCH})
    # In a batch every source but the batch file counts as a header to GCC,
    # which then takes a source's own types that use its anonymous namespace
    # for a header's: a false alarm there.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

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
    if(ARG_DEPS MATCHES "Qt6::")
        quarnel_qt_target(${name})
    else()
        quarnel_unity(${name})
    endif()
endfunction()

function(quarnel_test name)
    cmake_parse_arguments(ARG "OWN_MAIN;EACH_TEST" "" "DEPS" ${ARGN})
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
        # They stand in for symbols of the C library and the sanitizer's
        # runtime, with system headers of their own: each its own unit.
        set_source_files_properties(${tsan_sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    target_compile_options(${name} PRIVATE ${QUARNEL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    # Every test unit parses GoogleTest's headers, and those of the Qt half
    # Qt's as well: precompiled once for all programs (tests/pch/).
    set(qt_deps ${ARG_DEPS})
    list(FILTER qt_deps INCLUDE REGEX "^(${QUARNEL_QT_MODULES_REGEX})$")
    if(qt_deps)
        target_precompile_headers(${name} REUSE_FROM quarnel_qt_test_pch)
        set_target_properties(${name} PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
    else()
        target_precompile_headers(${name} REUSE_FROM quarnel_test_pch)
    endif()
    # Test files compile in batches too. A test file keeps its helpers under
    # short names, so it joins a batch only when it keeps everything it
    # defines in a namespace named after itself (`namespace <file>_test`,
    # see tests/README.md); any other source, a fixture or a file that does
    # not yet, stays a unit of its own.
    foreach(source IN LISTS sources helpers)
        get_filename_component(stem ${source} NAME_WE)
        file(STRINGS ${source} own_namespace REGEX "^namespace ${stem}$" LIMIT_COUNT 1)
        if(NOT own_namespace)
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
    set_target_properties(${name} PROPERTIES
        UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE ${QUARNEL_TEST_UNITY_BATCH})
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_compile_definitions(${name} PRIVATE
        QUARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        QUARNEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    if(ARG_EACH_TEST)
        quarnel_discover_suites(${name} EACH_TEST)
    else()
        quarnel_discover_suites(${name} TIMEOUT ${QUARNEL_SUITE_TIMEOUT})
    endif()
endfunction()
