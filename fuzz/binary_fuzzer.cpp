// Arbitrary text into the base64Binary and hexBinary types, and arbitrary bytes into base64
// text and back. The first byte also chooses a maximum line length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "wagemill/schema_types/schema_binary.h"

namespace {

using nexloS::CString;

// Equal sizes are established first, so memcmp never reads past the shorter buffer. Size zero
// returns before memcmp, since an empty value may hold a null pointer.
bool SameBytes(const unsigned char* a, int a_size, const unsigned char* b, int b_size) {
  if (a_size != b_size) return false;
  return a_size == 0 || std::memcmp(a, b, static_cast<std::size_t>(a_size)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(reinterpret_cast<const char*>(data), size);
  // The signed cast makes half of the byte values negative limits: 0x10 gives 16, 0xFF gives -1.
  const int line = size > 0 ? static_cast<signed char>(data[0]) : 0;

  nexloS::CSchemaBase64Binary decoded(text);
  FUZZ_CHECK((decoded.GetSize() == 0) == (decoded.GetData() == nullptr), text);
  decoded.SetMaxLineLength(line);
  nexloS::CSchemaBase64Binary again{CString(decoded)};
  // Whatever the line limit did to the written text, reading it must give the same bytes.
  FUZZ_CHECK(SameBytes(decoded.GetData(), decoded.GetSize(), again.GetData(), again.GetSize()),
             text);

  // The input bytes themselves, borrowed and copied.
  std::vector<unsigned char> bytes(data, data + size);
  nexloS::CSchemaBase64Binary borrowed(bytes.empty() ? nullptr : bytes.data(),
                                       static_cast<int>(bytes.size()), false);
  borrowed.SetMaxLineLength(line);
  const CString encoded(borrowed);
  // Rounds up to whole groups of three bytes: 4 bytes make (4 + 2) / 3 = 2 groups, so at least 8
  // characters. The check is a lower bound because line breaks may add more.
  const std::size_t groups = (size + 2) / 3;
  FUZZ_CHECK(encoded.size() >= 4 * groups, encoded);
  nexloS::CSchemaBase64Binary copy(borrowed);
  copy = borrowed;
  nexloS::CSchemaBase64Binary round(encoded);
  FUZZ_CHECK(SameBytes(round.GetData(), round.GetSize(), bytes.data(), static_cast<int>(size)),
             encoded);
  FUZZ_CHECK(SameBytes(copy.GetData(), copy.GetSize(), bytes.data(), static_cast<int>(size)),
             encoded);

  nexloS::CSchemaHexBinary hex(text);
  // Two characters make one byte and an odd last one adds none, so 5 characters give 2 bytes,
  // whether or not they are hex digits.
  FUZZ_CHECK(hex.GetSize() == static_cast<int>(size / 2), text);
  const CString hex_text(hex);
  FUZZ_CHECK(hex_text.size() == 2 * (size / 2), hex_text);
  nexloS::CSchemaHexBinary hex_back(hex_text);
  FUZZ_CHECK(CString(hex_back) == hex_text, hex_text);
  nexloS::CSchemaHexBinary hex_copy(hex);
  // Replaces the bytes copied from hex with those read back, so the check below covers both the
  // assignment and the reading.
  hex_copy = hex_back;
  FUZZ_CHECK(SameBytes(hex_copy.GetData(), hex_copy.GetSize(), hex.GetData(), hex.GetSize()),
             hex_text);
  return 0;
}
