# Writes a C++ unit that holds the bytes of INPUT as a byte array named
# SYMBOL (with SYMBOL##Size), for the sources the program carries.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
     "// Generated at build time from ${INPUT}; do not edit.\n"
     "extern const unsigned char ${SYMBOL}[];\nextern const unsigned long ${SYMBOL}Size;\n"
     "const unsigned char ${SYMBOL}[] = {\n${bytes}0};\n"
     "const unsigned long ${SYMBOL}Size = ${size};\n")
