# cmake -DINPUT=<file> -DOUTPUT=<out.c> -DSYMBOL=<name> -P embed_bytes.cmake
# Writes the file's bytes as a C array `SYMBOL` and its length `SYMBOL_size`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
# Break the one long line every 32 bytes (160 characters).
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
file(WRITE ${OUTPUT}.tmp
  "#include <stddef.h>\n"
  "const unsigned char ${SYMBOL}[] = {\n${body}\n};\n"
  "const size_t ${SYMBOL}_size = ${size};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
