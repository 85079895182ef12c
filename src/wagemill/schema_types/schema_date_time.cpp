#include "wagemill/schema_types/schema_date_time.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "wagemill/schema_types/internal/lexical.h"

namespace nexloS {
namespace {

constexpr char kInvalidText[] = "Invalid DateTime";

// The integer at fixed positions [pos, pos + length), cut at the end of the text.
int FieldAt(const CString& text, std::size_t pos, std::size_t length) {
  if (pos >= text.size()) return 0;
  const char* begin = text.data() + pos;
  const char* end = begin + std::min(length, text.size() - pos);
  return internal::ParseInt32(begin, end);
}

// The fields are taken as 16-bit unsigned numbers, as the automation library's calendar
// structure holds them: '-001' is year 65535, which is no real year.
int Field16(const CString& text, std::size_t pos, std::size_t length) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(FieldAt(text, pos, length)));
}

void SetFromFields(COleDateTime& dt, int year, int month, int day, int hour, int minute,
                   int second) {
  dt.SetDateTime(year, month, day, hour, minute, second);
}

// Offsets are added on a continuous day count; below zero the automation scale runs its time
// of day backwards, so the value is unfolded first and folded again afterwards.
double AddOnContinuousScale(double x, double offset) {
  constexpr double kHalfSecond = 1.0 / 172800.0;
  if (!(x > -kHalfSecond)) {
    const double c = std::ceil(x);
    x = 2 * c - x;
  }
  const double r = x + offset;
  if (r > -kHalfSecond) return r;
  const double f = std::floor(r);
  return 2 * f - r;
}

// Dates ordered as their header says. Below zero the scale runs its time of day backwards, so
// the moment is compared unfolded; the day count itself breaks the tie that leaves between the
// two counts of one moment (-0.25 and 0.25), as == tells them apart.
bool Earlier(const COleDateTime& a, const COleDateTime& b) {
  if (a.GetStatus() != b.GetStatus()) return a.GetStatus() < b.GetStatus();
  const auto unfolded = [](double x) { return x < 0 ? 2 * std::ceil(x) - x : x; };
  const double x = unfolded(a.m_dt), y = unfolded(b.m_dt);
  if (x != y) return x < y;
  return a.m_dt < b.m_dt;
}

// A non-negative number in at least `width` digits with leading zeros.
void AppendNumber(CString& text, int value, int width) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (; n < width; ++n) digits[n] = '0';
  while (n > 0) text += digits[--n];
}

enum class Layout { kDate, kTime, kDateTime, kDateTimeZone };

// Years below 1000 are written with four digits too, so that the text reads back by position.
CString Format(const COleDateTime& dt, Layout layout) {
  if (dt.GetStatus() == COleDateTime::null) return CString();
  COleDateTimeFields f;
  if (!dt.GetAsFields(f)) return kInvalidText;
  CString text;
  if (layout != Layout::kTime) {
    AppendNumber(text, f.nYear, 4);
    text += '-';
    AppendNumber(text, f.nMonth, 2);
    text += '-';
    AppendNumber(text, f.nDay, 2);
    if (layout == Layout::kDate) return text;
    text += 'T';
  }
  AppendNumber(text, f.nHour, 2);
  text += ':';
  AppendNumber(text, f.nMinute, 2);
  text += ':';
  AppendNumber(text, f.nSecond, 2);
  if (layout == Layout::kDateTimeZone) text += ".000Z";
  return text;
}

bool IsDigitAt(const CString& text, std::size_t pos) {
  return pos < text.size() && internal::IsDigit(text[pos]);
}

}  // namespace

CSchemaDate::CSchemaDate(const CString& text) {
  SetFromFields(m_dt, Field16(text, 0, 4), Field16(text, 5, 2), Field16(text, 8, 2), 0, 0, 0);
}

CSchemaDate::CSchemaDate(COleDateTime value) : m_dt(value) {}

CSchemaDate::operator CString() {
  return static_cast<const CSchemaDate&>(*this).operator CString();
}
CSchemaDate::operator CString() const { return Format(m_dt, Layout::kDate); }

int CSchemaDate::GetYear() const { return m_dt.GetYear(); }
int CSchemaDate::GetMonth() const { return m_dt.GetMonth(); }
int CSchemaDate::GetDay() const { return m_dt.GetDay(); }

CSchemaTime::CSchemaTime(const CString& text) {
  SetFromFields(m_dt, 1899, 12, 30, Field16(text, 0, 2), Field16(text, 3, 2), Field16(text, 6, 2));
}

CSchemaTime::CSchemaTime(COleDateTime value) : m_dt(value) {}

CSchemaTime::operator CString() {
  return static_cast<const CSchemaTime&>(*this).operator CString();
}
CSchemaTime::operator CString() const { return Format(m_dt, Layout::kTime); }

int CSchemaTime::GetHour() const { return m_dt.GetHour(); }
int CSchemaTime::GetMinute() const { return m_dt.GetMinute(); }
int CSchemaTime::GetSecond() const { return m_dt.GetSecond(); }

CSchemaDateTime::CSchemaDateTime(const CString& text) {
  SetFromFields(m_dt, Field16(text, 0, 4), Field16(text, 5, 2), Field16(text, 8, 2),
                Field16(text, 11, 2), Field16(text, 14, 2), Field16(text, 17, 2));

  // Where the offset's sign stands: after the seconds, past a fraction if there is one.
  std::size_t sign = 19;
  bool three_digit_fraction = false;
  if (sign < text.size() && text[sign] == '.') {
    ++sign;
    while (IsDigitAt(text, sign)) ++sign;
    three_digit_fraction = sign == 23;
  }
  const bool numeric_offset = sign < text.size() && (text[sign] == '+' || text[sign] == '-') &&
                              IsDigitAt(text, sign + 1) && IsDigitAt(text, sign + 2) &&
                              sign + 3 < text.size() && text[sign + 3] == ':' &&
                              IsDigitAt(text, sign + 4) && IsDigitAt(text, sign + 5);

  // The original looked for the offset only in the three-digit layout and marked other offset
  // texts as UTC without applying them, shifting the moment; here any numeric offset after the
  // seconds is applied. The three-digit layout keeps its own reading, quirks included.
  std::size_t hours_pos = 0;
  if (!three_digit_fraction && numeric_offset) {
    hours_pos = sign + 1;
  } else if (text.size() > 24 && text[23] != 'Z') {
    sign = 23;
    hours_pos = 24;
  } else {
    m_bShowZone = false;
    return;
  }
  const double offset =
      FieldAt(text, hours_pos, 2) / 24.0 + FieldAt(text, hours_pos + 3, 2) / 1440.0;
  if (text[sign] == '-') {
    m_dt.m_dt = AddOnContinuousScale(m_dt.m_dt, offset);
  } else if (text[sign] == '+') {
    m_dt.m_dt = AddOnContinuousScale(m_dt.m_dt, -offset);
  }
  m_bShowZone = true;
}

CSchemaDateTime::CSchemaDateTime(COleDateTime value) : m_dt(value) {}

CSchemaDateTime::operator CString() {
  return static_cast<const CSchemaDateTime&>(*this).operator CString();
}
CSchemaDateTime::operator CString() const {
  return Format(m_dt, m_bShowZone ? Layout::kDateTimeZone : Layout::kDateTime);
}

int CSchemaDateTime::GetYear() const { return m_dt.GetYear(); }
int CSchemaDateTime::GetMonth() const { return m_dt.GetMonth(); }
int CSchemaDateTime::GetDay() const { return m_dt.GetDay(); }
int CSchemaDateTime::GetHour() const { return m_dt.GetHour(); }
int CSchemaDateTime::GetMinute() const { return m_dt.GetMinute(); }
int CSchemaDateTime::GetSecond() const { return m_dt.GetSecond(); }

void CSchemaDateTime::ShowZone(bool show) { m_bShowZone = show; }

bool CSchemaDate::operator==(const CSchemaDate& other) const {
  return m_dt.GetStatus() == other.m_dt.GetStatus() && m_dt.m_dt == other.m_dt.m_dt;
}
bool CSchemaDate::operator!=(const CSchemaDate& other) const { return !(*this == other); }

bool CSchemaTime::operator==(const CSchemaTime& other) const {
  return m_dt.GetStatus() == other.m_dt.GetStatus() && m_dt.m_dt == other.m_dt.m_dt;
}
bool CSchemaTime::operator!=(const CSchemaTime& other) const { return !(*this == other); }

bool CSchemaDateTime::operator==(const CSchemaDateTime& other) const {
  return m_dt.GetStatus() == other.m_dt.GetStatus() && m_dt.m_dt == other.m_dt.m_dt;
}
bool CSchemaDateTime::operator!=(const CSchemaDateTime& other) const { return !(*this == other); }

bool CSchemaDate::operator<(const CSchemaDate& other) const { return Earlier(m_dt, other.m_dt); }
bool CSchemaDate::operator>(const CSchemaDate& other) const { return Earlier(other.m_dt, m_dt); }
bool CSchemaDate::operator<=(const CSchemaDate& other) const { return !Earlier(other.m_dt, m_dt); }
bool CSchemaDate::operator>=(const CSchemaDate& other) const { return !Earlier(m_dt, other.m_dt); }

bool CSchemaTime::operator<(const CSchemaTime& other) const { return Earlier(m_dt, other.m_dt); }
bool CSchemaTime::operator>(const CSchemaTime& other) const { return Earlier(other.m_dt, m_dt); }
bool CSchemaTime::operator<=(const CSchemaTime& other) const { return !Earlier(other.m_dt, m_dt); }
bool CSchemaTime::operator>=(const CSchemaTime& other) const { return !Earlier(m_dt, other.m_dt); }

bool CSchemaDateTime::operator<(const CSchemaDateTime& other) const {
  return Earlier(m_dt, other.m_dt);
}
bool CSchemaDateTime::operator>(const CSchemaDateTime& other) const {
  return Earlier(other.m_dt, m_dt);
}
bool CSchemaDateTime::operator<=(const CSchemaDateTime& other) const {
  return !Earlier(other.m_dt, m_dt);
}
bool CSchemaDateTime::operator>=(const CSchemaDateTime& other) const {
  return !Earlier(m_dt, other.m_dt);
}

}  // namespace nexloS
