# Writes OUTPUT (when its text changed), the configuration the package installs as
# /etc/duvadad/thumbconfig.json: the "settings" of EXAMPLE
# (dist/thumbconfig.example.json) and the "conversions" of CONVERSIONS
# (dist/conversions.json), the recipes' one source, so that the two cannot
# drift. Run as `cmake -DEXAMPLE=... -DCONVERSIONS=... -DOUTPUT=... -P`.
file(READ ${EXAMPLE} example)
file(READ ${CONVERSIONS} recipes)
string(JSON settings ERROR_VARIABLE failed GET "${example}" settings)
if(failed)
    message(FATAL_ERROR "${EXAMPLE}: no \"settings\": ${failed}")
endif()
string(JSON conversions ERROR_VARIABLE failed GET "${recipes}" conversions)
if(failed)
    message(FATAL_ERROR "${CONVERSIONS}: no \"conversions\": ${failed}")
endif()
# The settings first, as an administrator reads the file; each part keeps
# the layout CMake's reader gives it, one level in.
string(REPLACE "\n" "\n  " settings "${settings}")
string(REPLACE "\n" "\n  " conversions "${conversions}")
set(text "{\n  \"settings\" : ${settings},\n  \"conversions\" : ${conversions}\n}")
string(JSON checked ERROR_VARIABLE failed LENGTH "${text}" conversions)
if(failed)
    message(FATAL_ERROR "the configuration made is no JSON: ${failed}")
endif()
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL "${text}\n")
    file(WRITE ${OUTPUT} "${text}\n")
endif()
