# cmake -DINPUT=<xsd> -DSHOWN=<its path in the tree> -DOUTPUT=<cpp> -DNAME=<C++ function>
#       -P embed_schema.cmake
# Turns one schema into a C++ byte array, so that the library carries its schemas and never looks
# for a file at run time. Bytes rather than a raw string: no delimiter can clash with the text.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated at build time from ${SHOWN} by src/wagemill/check/embed_schema.cmake.
#include \"wagemill/check/internal/schemas.h\"

namespace nexloS {
namespace check {
namespace internal {
namespace {
const unsigned char kBytes[] = {
${bytes}0x00};
}  // namespace

std::string_view ${NAME}() {
  return std::string_view(reinterpret_cast<const char*>(kBytes), ${size});
}

}  // namespace internal
}  // namespace check
}  // namespace nexloS
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
