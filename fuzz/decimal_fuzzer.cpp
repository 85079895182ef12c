// Arbitrary text into the float, double and decimal types, and their text back. The first byte
// also chooses the decimal's count of fraction digits.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "wagemill/schema_types/schema_decimal.h"

namespace {

using nexloS::CString;

class Decimal : public nexloS::CSchemaDecimal {
 public:
  Decimal(const CString& text, int digits) : CSchemaDecimal(text, digits) {}
};

// Writing is stable: the written text reads back as a value that is written the same way.
template <typename T>
void Stable(const T& original, const CString& detail) {
  T value(original);
  const CString written(value);
  FUZZ_CHECK(!written.empty(), detail);
  T back(written);
  FUZZ_CHECK(CString(back) == written, detail + " -> " + written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(reinterpret_cast<const char*>(data), size);
  Stable(nexloS::CSchemaFloat(text), text);
  Stable(nexloS::CSchemaDouble(text), text);

  const int kCounts[] = {-1,      0,      2, size > 0 ? static_cast<signed char>(data[0]) : 6,
                         INT_MAX, INT_MIN};
  for (int count : kCounts) {
    Decimal decimal(text, count);
    const CString written(decimal);
    FUZZ_CHECK(!written.empty() && written.size() <= 31, written);
    Decimal back(written, count);
    FUZZ_CHECK(CString(back) == written, text + " -> " + written);
  }
  return 0;
}
