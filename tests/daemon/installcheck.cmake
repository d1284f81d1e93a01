# Installs the build into a fresh prefix with `cmake --install` and checks
# that the daemon and its example files arrived (run by CTest as a script:
# cmake -DBUILD_DIR=... -DPREFIX=... -P installcheck.cmake).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/duvadad share/doc/duvadad/README.md share/man/man8/duvadad.8.gz
                  share/doc/duvadad/examples/duvadad.service
                  share/doc/duvadad/examples/thumbconfig.example.json
                  share/doc/duvadad/examples/duvadad.sysusers
                  share/doc/duvadad/examples/duvadad.tmpfiles
                  share/doc/duvadad/examples/duvadad.logrotate
                  share/doc/duvadad/examples/conversions.json
                  lib/duvadad/readers/heif.so lib/duvadad/readers/jxl.so
                  lib/duvadad/readers/raw.so lib/duvadad/readers/pdf.so
                  lib/duvadad/readers/svg.so)
    if(NOT EXISTS ${PREFIX}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
# The example unit names the program where it was installed.
file(STRINGS ${PREFIX}/share/doc/duvadad/examples/duvadad.service start REGEX "^ExecStart=")
if(NOT start MATCHES "^ExecStart=${PREFIX}/bin/duvadad -c ")
    message(FATAL_ERROR "the example unit does not name the installed program: ${start}")
endif()
execute_process(COMMAND ${PREFIX}/bin/duvadad -V RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 1 OR NOT version MATCHES "Rev. ZVTD/")
    message(FATAL_ERROR "the installed daemon does not run: ${result} ${version}")
endif()
file(REMOVE_RECURSE ${PREFIX})
