#include "wagemill/platform/ole_date_time.h"

#include <cmath>

namespace nexloS {
namespace {

// Day 0 of the automation scale, 1899-12-30, counted from 1970-01-01.
constexpr long long kEpochOffset = 25569;

// Days from 1970-01-01 on the proleptic Gregorian calendar (H. Hinnant's civil calendar
// algorithms); month 1 to 12, a day past the month's end counts on into the next month.
constexpr long long DaysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

constexpr long long kFirstDay = DaysFromCivil(100, 1, 1) + kEpochOffset;
constexpr long long kLastDay = DaysFromCivil(9999, 12, 31) + kEpochOffset;
static_assert(kFirstDay == -657434 && kLastDay == 2958465, "automation date range");

// The day (on the scale) and the second of that day that the calendar form of dt names; false
// for NaN and outside the calendar range.
bool DayAndSecond(double dt, long long& day, long long& second) {
  // A generous bound first, so that the conversions below stay within long long.
  if (!(dt > kFirstDay - 2.0 && dt < kLastDay + 2.0)) return false;
  const double whole = std::trunc(dt);
  day = static_cast<long long>(whole);
  // A time read as 10:00:00 is held as a fraction a double cannot represent exactly; rounding
  // to the nearest second brings it back instead of giving 09:59:59.
  second = std::llround(std::fabs(dt - whole) * 86400.0);
  if (second >= 86400) {
    ++day;
    second = 0;
  }
  return day >= kFirstDay && day <= kLastDay;
}

}  // namespace

COleDateTime::COleDateTime(SysSeconds t) {
  const long long count = t.time_since_epoch().count();
  // Floor division: a moment before 1970 still has its second of the day from 0 up.
  long long day = count / 86400;
  long long second = count % 86400;
  if (second < 0) {
    second += 86400;
    --day;
  }
  day += kEpochOffset;
  if (day < kFirstDay || day > kLastDay) {
    m_status = invalid;
    return;
  }
  // The same arithmetic as FieldsToValue, so that both give the same double for one moment.
  const double time = static_cast<double>(second) / 86400.0;
  m_dt = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

bool COleDateTime::GetAsTimePoint(SysSeconds& t) const {
  long long day = 0, second = 0;
  if (m_status != valid || !DayAndSecond(m_dt, day, second)) return false;
  t = SysSeconds(std::chrono::seconds((day - kEpochOffset) * 86400 + second));
  return true;
}

COleDateTime::COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
  SetDateTime(nYear, nMonth, nDay, nHour, nMinute, nSecond);
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMinute,
                              int nSecond) {
  const COleDateTimeFields wanted{nYear, nMonth, nDay, nHour, nMinute, nSecond};
  double dt = 0.0;
  COleDateTimeFields back;
  // A day past the end of its month converts, but comes back as another date: only the round
  // trip tells a real moment from a normalised one.
  if (FieldsToValue(wanted, dt) && ValueToFields(dt, back) && back.nYear == nYear &&
      back.nMonth == nMonth && back.nDay == nDay && back.nHour == nHour &&
      back.nMinute == nMinute && back.nSecond == nSecond) {
    m_dt = dt;
    m_status = valid;
    return 0;
  }
  m_dt = 0.0;
  m_status = invalid;
  return 1;
}

bool COleDateTime::GetAsFields(COleDateTimeFields& fields) const {
  return m_status == valid && ValueToFields(m_dt, fields);
}

int COleDateTime::GetYear() const {
  COleDateTimeFields f;
  return GetAsFields(f) ? f.nYear : -1;
}

int COleDateTime::GetMonth() const {
  COleDateTimeFields f;
  return GetAsFields(f) ? f.nMonth : -1;
}

int COleDateTime::GetDay() const {
  COleDateTimeFields f;
  return GetAsFields(f) ? f.nDay : -1;
}

int COleDateTime::GetHour() const {
  COleDateTimeFields f;
  return GetAsFields(f) ? f.nHour : -1;
}

int COleDateTime::GetMinute() const {
  COleDateTimeFields f;
  return GetAsFields(f) ? f.nMinute : -1;
}

int COleDateTime::GetSecond() const {
  COleDateTimeFields f;
  return GetAsFields(f) ? f.nSecond : -1;
}

bool COleDateTime::FieldsToValue(const COleDateTimeFields& f, double& dt) {
  if (f.nYear < 100 || f.nYear > 9999 || f.nMonth < 1 || f.nMonth > 12 || f.nDay < 1 ||
      f.nDay > 31 || f.nHour < 0 || f.nHour > 23 || f.nMinute < 0 || f.nMinute > 59 ||
      f.nSecond < 0 || f.nSecond > 59) {
    return false;
  }
  const long long days = DaysFromCivil(f.nYear, f.nMonth, f.nDay) + kEpochOffset;
  const double time = (f.nHour * 3600 + f.nMinute * 60 + f.nSecond) / 86400.0;
  dt = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return true;
}

bool COleDateTime::ValueToFields(double dt, COleDateTimeFields& fields) {
  long long day = 0, seconds = 0;
  if (!DayAndSecond(dt, day, seconds)) return false;
  CivilFromDays(day - kEpochOffset, fields.nYear, fields.nMonth, fields.nDay);
  fields.nHour = static_cast<int>(seconds / 3600);
  fields.nMinute = static_cast<int>(seconds / 60 % 60);
  fields.nSecond = static_cast<int>(seconds % 60);
  return true;
}

}  // namespace nexloS
