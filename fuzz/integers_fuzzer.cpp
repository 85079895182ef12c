// Arbitrary text into the string, boolean and integer types, and their text back.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "wagemill/schema_types/schema_integers.h"
#include "wagemill/schema_types/schema_string.h"

namespace {

using nexloS::CString;

// The written text is a plain decimal integer that reads back as the same value.
template <typename T, typename N>
void RoundTrip(const CString& text) {
  T value(text);
  const CString written(value);
  // Twenty characters hold the longest 64-bit values: 18446744073709551615 has 20 digits, and
  // -9223372036854775808 has 19 and a sign.
  FUZZ_CHECK(!written.empty() && written.size() <= 20, written);
  for (std::size_t i = written[0] == '-' ? 1 : 0; i < written.size(); ++i) {
    FUZZ_CHECK(written[i] >= '0' && written[i] <= '9', written);
  }
  // Rejects leading zeros after an optional sign: "0" passes by its length, while "007" and "-0"
  // fail.
  FUZZ_CHECK(written.size() == 1 || written[written[0] == '-' ? 1 : 0] != '0', written);
  T back(written);
  // Converting both sides to N compares them as native numbers.
  FUZZ_CHECK(static_cast<N>(back) == static_cast<N>(value), written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(reinterpret_cast<const char*>(data), size);

  nexloS::CSchemaString string(text);
  FUZZ_CHECK(CString(string) == text, text);
  nexloS::CSchemaString from_pointer(text.c_str());
  // A C string ends at its first NUL, so "ab", NUL, "c" must give "ab". Without a NUL, find
  // returns npos and substr keeps the whole text.
  FUZZ_CHECK(CString(from_pointer) == text.substr(0, text.find('\0')), text);

  nexloS::CSchemaBoolean boolean(text);
  const CString flag(boolean);
  // Only the exact texts "true" and "1" count as true; " true", "TRUE" and empty text must all be
  // written as "false".
  FUZZ_CHECK(flag == (text == "true" || text == "1" ? "true" : "false"), text);

  // The same text goes to every width, so text that is no number or is out of range must still
  // leave a value that writes and reads back.
  RoundTrip<nexloS::CSchemaByte, char>(text);
  RoundTrip<nexloS::CSchemaUnsignedByte, unsigned char>(text);
  RoundTrip<nexloS::CSchemaShort, short>(text);
  RoundTrip<nexloS::CSchemaUnsignedShort, unsigned short>(text);
  RoundTrip<nexloS::CSchemaInt, long>(text);
  RoundTrip<nexloS::CSchemaUnsignedInt, unsigned long>(text);
  RoundTrip<nexloS::CSchemaLong, long long>(text);
  RoundTrip<nexloS::CSchemaUnsignedLong, unsigned long long>(text);
  return 0;
}
