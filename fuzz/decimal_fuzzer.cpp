// Arbitrary text into the float, double and decimal types, and their text back, and the
// decimal's exact minor units. The first byte also chooses the decimal's count of fraction digits
// and a unit.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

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

  // Exact minor units either refuse with a std::logic_error or give a count that is written and
  // read back unchanged, and whose decimal is the double the text reads as.
  const int kUnitDigits[] = {0, 2, size > 0 ? data[0] % 19 : 6};
  for (int digits : kUnitDigits) {
    const Decimal decimal(text, 2);
    std::int64_t units = 0;
    try {
      units = decimal.GetMinorUnits(digits);
    } catch (const std::logic_error&) {
      continue;
    }
    const nexloS::CSchemaDecimal made = nexloS::CSchemaDecimal::FromMinorUnits(units, digits);
    const std::string detail = text + " in " + std::to_string(digits) + " digits";
    FUZZ_CHECK(nexloS::CSchemaDecimal(CString(made), digits).GetMinorUnits(digits) == units,
               detail);
    FUZZ_CHECK(static_cast<double>(made) == static_cast<double>(decimal), detail);
  }
  return 0;
}
