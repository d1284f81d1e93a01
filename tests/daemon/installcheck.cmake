# Installs the build into a fresh prefix with `cmake --install` and checks
# that the daemon and its example files arrived (run by CTest as a script:
# cmake -DBUILD_DIR=... -DPREFIX=... -P installcheck.cmake).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/duvadad share/doc/duvadad/README.md
                  share/doc/duvadad/examples/duvadad.service
                  share/doc/duvadad/examples/thumbconfig.example.json)
    if(NOT EXISTS ${PREFIX}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/duvadad -V RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 1 OR NOT version MATCHES "Rev. ZVTD/")
    message(FATAL_ERROR "the installed daemon does not run: ${result} ${version}")
endif()
file(REMOVE_RECURSE ${PREFIX})
