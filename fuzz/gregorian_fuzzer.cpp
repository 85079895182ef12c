// Arbitrary text into the Gregorian fragment and duration types, and their text back.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "wagemill/schema_types/schema_gregorian.h"

namespace {

using nexloS::CString;

// Fields that fit the print pattern's places read back from the written text.
bool Fits(int value, int places) {
  int low = -1, high = 9;
  // Each further place appends a nine to the upper bound: four places take it through 99 and 999
  // to 9999.
  for (int i = 1; i < places; ++i) {
    low = low * 10 - 9;
    high = high * 10 + 9;
  }
  return value >= low && value <= high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(reinterpret_cast<const char*>(data), size);

  nexloS::CSchemaDay day(text);
  const CString day_text(day);
  // The cast yields 0 to 255, so only values from 100 up, which need a third digit, skip the
  // check.
  if (Fits(static_cast<unsigned char>(day), 2)) {
    FUZZ_CHECK(CString(nexloS::CSchemaDay(day_text)) == day_text, day_text);
  }

  nexloS::CSchemaMonth month(text);
  const CString month_text(month);
  if (Fits(static_cast<unsigned char>(month), 2)) {
    FUZZ_CHECK(CString(nexloS::CSchemaMonth(month_text)) == month_text, month_text);
  }

  nexloS::CSchemaMonthDay month_day(text);
  const CString month_day_text(month_day);
  // Reading back happens even for fields that do not fit; only the comparison below depends on
  // Fits.
  nexloS::CSchemaMonthDay month_day_back(month_day_text);
  if (Fits(month_day.GetMonth(), 2) && Fits(month_day.GetDay(), 2)) {
    FUZZ_CHECK(month_day_back == month_day, month_day_text);
  }
  // A strict ordering never puts a value before itself, and this must hold for fields of any size.
  FUZZ_CHECK(!(month_day < month_day), month_day_text);

  nexloS::CSchemaYearMonth year_month(text);
  const CString year_month_text(year_month);
  nexloS::CSchemaYearMonth year_month_back(year_month_text);
  // A year such as 12345 exceeds the four-place bound of 9999, so its text is not required to read
  // back equal.
  if (Fits(year_month.GetYear(), 4) && Fits(year_month.GetMonth(), 2)) {
    FUZZ_CHECK(year_month_back == year_month, year_month_text);
  }

  nexloS::CSchemaDuration duration(text);
  const CString duration_text(duration);
  FUZZ_CHECK(duration_text.find('P') != CString::npos, duration_text);
  // One negative field is enough to skip the comparison. There is no upper bound as with Fits, so
  // large counts must also survive, and it is the texts that are compared, not the fields.
  if (duration.GetYear() >= 0 && duration.GetMonth() >= 0 && duration.GetDay() >= 0 &&
      duration.GetHour() >= 0 && duration.GetMinue() >= 0 && duration.GetSecond() >= 0) {
    FUZZ_CHECK(CString(nexloS::CSchemaDuration(duration_text)) == duration_text, duration_text);
  }
  return 0;
}
