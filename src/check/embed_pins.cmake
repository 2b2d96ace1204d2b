# cmake -DINPUT=<pins file> -DOUTPUT=<.cpp> -P embed_pins.cmake
# Writes the pins text as a byte array behind embedded_pins_text().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; edit that file instead.
#include \"check/pins.h\"

namespace qor::check {

namespace {
const char kPinsText[] = {
    ${bytes}0};
}  // namespace

std::string_view embedded_pins_text() { return {kPinsText, ${size}}; }

}  // namespace qor::check
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
