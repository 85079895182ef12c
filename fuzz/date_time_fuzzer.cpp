// Arbitrary text into the date, time and dateTime types, and their text back; the first bytes
// also serve as a raw automation date.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "wagemill/platform/ole_date_time.h"
#include "wagemill/schema_types/schema_date_time.h"

namespace {

using nexloS::CString;

const CString kInvalid = "Invalid DateTime";

// A valid text has the canonical layout and reads back as itself; the getters agree with it.
void CheckDate(nexloS::CSchemaDate date, const CString& detail) {
  const CString written(date);
  if (written == kInvalid) {
    FUZZ_CHECK(date.GetYear() == -1 && date.GetDay() == -1, detail);
    return;
  }
  FUZZ_CHECK(written.size() == 10 && written[4] == '-' && written[7] == '-', written);
  FUZZ_CHECK(date.GetYear() >= 100 && date.GetYear() <= 9999, written);
  FUZZ_CHECK(CString(nexloS::CSchemaDate(written)) == written, written);
}

void CheckTime(nexloS::CSchemaTime time, const CString& detail) {
  const CString written(time);
  if (written == kInvalid) {
    FUZZ_CHECK(time.GetHour() == -1 && time.GetSecond() == -1, detail);
    return;
  }
  FUZZ_CHECK(written.size() == 8 && written[2] == ':' && written[5] == ':', written);
  FUZZ_CHECK(time.GetHour() >= 0 && time.GetHour() <= 23, written);
  FUZZ_CHECK(CString(nexloS::CSchemaTime(written)) == written, written);
}

void CheckDateTime(nexloS::CSchemaDateTime dt, const CString& detail) {
  const CString written(dt);
  if (written == kInvalid) {
    FUZZ_CHECK(dt.GetYear() == -1 && dt.GetMinute() == -1, detail);
    return;
  }
  FUZZ_CHECK(written.size() == 19 || (written.size() == 24 && written.substr(19) == ".000Z"),
             written);
  FUZZ_CHECK(dt.GetMonth() >= 1 && dt.GetMonth() <= 12, written);
  // ".000Z" is not longer than 24 characters, so it reads back without the zone flag.
  FUZZ_CHECK(CString(nexloS::CSchemaDateTime(written)) == written.substr(0, 19), written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CString text(reinterpret_cast<const char*>(data), size);
  CheckDate(nexloS::CSchemaDate(text), text);
  CheckTime(nexloS::CSchemaTime(text), text);
  CheckDateTime(nexloS::CSchemaDateTime(text), text);

  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    const nexloS::COleDateTime raw(value);
    CheckDate(nexloS::CSchemaDate(raw), "raw");
    CheckTime(nexloS::CSchemaTime(raw), "raw");
    CheckDateTime(nexloS::CSchemaDateTime(raw), "raw");
  }
  if (size >= 12) {
    std::int16_t f[6];
    std::memcpy(f, data, sizeof f);
    const nexloS::COleDateTime moment(f[0], f[1], f[2], f[3], f[4], f[5]);
    if (moment.GetStatus() == nexloS::COleDateTime::valid) {
      FUZZ_CHECK(moment.GetYear() == f[0] && moment.GetMonth() == f[1] && moment.GetDay() == f[2] &&
                     moment.GetHour() == f[3] && moment.GetMinute() == f[4] &&
                     moment.GetSecond() == f[5],
                 "fields");
    }
  }
  return 0;
}
