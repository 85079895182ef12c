/*
 * Reads and writes the xs:gDay, gMonth, gMonthDay, gYearMonth and duration values and compares
 * them. In the four fragment types a text goes through a Scanner, each number it yields is cut to
 * the width of its member, and writing goes back through AppendPadded. Durations have a parsing
 * loop of their own, because their components are optional and are named only by the letter after
 * the number. Non-const getters and conversions cast the object to const and forward, so each pair
 * has one body. The order operators all come down to one const operator< per class.
 */
#include "wagemill/schema_types/schema_gregorian.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "wagemill/schema_types/internal/lexical.h"

namespace nexloS {
namespace {

// Formatted input over a text: literals must match character for character, fields are
// width-limited decimal integers. Any failure stops the scan for good.
class Scanner {
 public:
  // Keeps pointers into the text and no copy, so the text must outlive the scanner.
  explicit Scanner(const CString& text) : m_p(text.data()), m_end(text.data() + text.size()) {}

  // Consumes the literal as it compares. After a mismatch m_p has already moved on and no longer
  // marks a useful place; the cleared m_ok keeps later calls from reading through it.
  bool Literal(const char* literal) {
    for (; m_ok && *literal != '\0'; ++literal, ++m_p) {
      if (m_p == m_end || *m_p != *literal) m_ok = false;
    }
    return m_ok;
  }

  // White space before the field is skipped and not counted in the width.
  bool Field(int width, int& value) {
    // Lets callers chain calls with && or test them one by one: after a failure value stays as it
    // was.
    if (!m_ok) return false;
    while (m_p < m_end && internal::IsSpace(*m_p)) ++m_p;
    // The remaining length is compared first, so no pointer beyond the end is formed. The limit is
    // an upper bound only: with width 4 on '987-05' it falls after '987-', and the digit loop
    // stops at the dash with 987.
    const char* limit = m_end - m_p > width ? m_p + width : m_end;
    bool negative = false;
    // The sign uses up one place of the width: '-2004' read with width 4 gives -200 and leaves the
    // '4' unread.
    if (m_p < limit && (*m_p == '+' || *m_p == '-')) {
      negative = *m_p == '-';
      ++m_p;
    }
    const char* digits = m_p;
    // Cannot overflow with the widths used here, 2 and 4, since the magnitude is at most 9999.
    int magnitude = 0;
    for (; m_p < limit && internal::IsDigit(*m_p); ++m_p) magnitude = magnitude * 10 + (*m_p - '0');
    // A sign without digits, or no digits at all, fails the whole scan; value is written only
    // after this test.
    if (m_p == digits) return m_ok = false;
    value = negative ? -magnitude : magnitude;
    return true;
  }

 private:
  const char* m_p;
  const char* m_end;
  // Once false it is never set again, which is what makes a failure final.
  bool m_ok = true;
};

// Narrows by dropping the high bits, without clamping: a day field of '-5' becomes 251 in an
// unsigned char, and 70000 becomes 4464 in a short.
template <typename Target>
Target LowBits(int value) {
  using Unsigned = std::make_unsigned_t<Target>;
  return static_cast<Target>(static_cast<Unsigned>(value));
}

// "%0<width>hi": at least `width` places with leading zeros, a minus sign taking one of them.
void AppendPadded(CString& text, int value, int width) {
  char buffer[16];
  // Callers pass unsigned char or short values, so the absolute value fits in an int, even for
  // -32768. to_chars writes no terminating zero, hence the append up to r.ptr below.
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, std::abs(value));
  int places = static_cast<int>(r.ptr - buffer);
  if (value < 0) {
    text += '-';
    // For -1 with width 4 this leaves 3 places: one digit is present, two zeros are added, and the
    // result is '-001'. A number with more digits than places is written whole, so day 251 gives
    // '---251'.
    --width;
  }
  for (; places < width; ++places) text += '0';
  text.append(buffer, r.ptr);
}

// "%hi" followed by its designator.
void AppendComponent(CString& text, short value, char designator) {
  // A zero component leaves no trace in the text, so a duration read from 'P0Y3D' is written as
  // 'P3D'.
  if (value == 0) return;
  char buffer[16];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, r.ptr);
  text += designator;
}

// The three constructors that take a C string pass it through here. An empty text matches no
// pattern, so the fields keep their initial values.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

CSchemaDay::CSchemaDay(unsigned char day) : m_nDay(day) {}

CSchemaDay::CSchemaDay(const CString& text) {
  Scanner scan(text);
  int day = 0;
  // If either step fails the member keeps its initializer 0, so a failed read looks the same as a
  // text that says day 0.
  if (scan.Literal("---") && scan.Field(2, day)) m_nDay = LowBits<unsigned char>(day);
}

// The cast selects the const overload; without it the call would resolve to this same function and
// recurse without end. The other forwarding pairs below depend on the cast in the same way.
CSchemaDay::operator CString() { return static_cast<const CSchemaDay&>(*this).operator CString(); }
CSchemaDay::operator CString() const {
  CString text = "---";
  AppendPadded(text, m_nDay, 2);
  return text;
}

CSchemaDay::operator unsigned char() {
  return static_cast<const CSchemaDay&>(*this).operator unsigned char();
}
CSchemaDay::operator unsigned char() const { return m_nDay; }

CSchemaMonth::CSchemaMonth(unsigned char month) : m_nMonth(month) {}

CSchemaMonth::CSchemaMonth(const CString& text) {
  Scanner scan(text);
  int month = 0;
  // The closing dashes come after the last field and could not change the result, so they are not
  // scanned.
  if (scan.Literal("--") && scan.Field(2, month)) m_nMonth = LowBits<unsigned char>(month);
}

CSchemaMonth::operator CString() {
  return static_cast<const CSchemaMonth&>(*this).operator CString();
}
CSchemaMonth::operator CString() const {
  CString text = "--";
  AppendPadded(text, m_nMonth, 2);
  return text + "--";
}

CSchemaMonth::operator unsigned char() {
  return static_cast<const CSchemaMonth&>(*this).operator unsigned char();
}
CSchemaMonth::operator unsigned char() const { return m_nMonth; }

CSchemaMonthDay::CSchemaMonthDay(unsigned char month, unsigned char day)
    : m_nMonth(month), m_nDay(day) {}

CSchemaMonthDay::CSchemaMonthDay(const CString& text) { Init(text); }

CSchemaMonthDay::CSchemaMonthDay(const char* text) { Init(OrEmpty(text)); }

short CSchemaMonthDay::GetMonth() { return static_cast<const CSchemaMonthDay&>(*this).GetMonth(); }
// Widened from the unsigned char as held, so a value from 0 to 255 can come out.
short CSchemaMonthDay::GetMonth() const { return m_nMonth; }

short CSchemaMonthDay::GetDay() { return static_cast<const CSchemaMonthDay&>(*this).GetDay(); }
short CSchemaMonthDay::GetDay() const { return m_nDay; }

// Chosen when both operands are non-const. It repeats the field comparison of the const overload
// further down, so a change to one must be made in both.
bool CSchemaMonthDay::operator==(CSchemaMonthDay& other) {
  return m_nMonth == other.m_nMonth && m_nDay == other.m_nDay;
}

bool CSchemaMonthDay::operator<(CSchemaMonthDay& other) {
  // On a const left operand only the const operator< is viable, so this does not call itself.
  return static_cast<const CSchemaMonthDay&>(*this) < other;
}

CSchemaMonthDay::operator CString() {
  return static_cast<const CSchemaMonthDay&>(*this).operator CString();
}
CSchemaMonthDay::operator CString() const {
  CString text = "--";
  AppendPadded(text, m_nMonth, 2);
  text += '-';
  AppendPadded(text, m_nDay, 2);
  return text;
}

// Stores each field as soon as it is read and resets nothing first. '--123-05' gives month 12,
// then finds '3' where the dash should be, so the day keeps its earlier value.
void CSchemaMonthDay::Init(const CString& text) {
  Scanner scan(text);
  int value = 0;
  if (!scan.Literal("--") || !scan.Field(2, value)) return;
  m_nMonth = LowBits<unsigned char>(value);
  if (scan.Literal("-") && scan.Field(2, value)) m_nDay = LowBits<unsigned char>(value);
}

CSchemaYearMonth::CSchemaYearMonth(short year, unsigned char month)
    : m_nYear(year), m_nMonth(month) {}

CSchemaYearMonth::CSchemaYearMonth(const CString& text) { Init(text); }

CSchemaYearMonth::CSchemaYearMonth(const char* text) { Init(OrEmpty(text)); }

short CSchemaYearMonth::GetYear() { return static_cast<const CSchemaYearMonth&>(*this).GetYear(); }
short CSchemaYearMonth::GetYear() const { return m_nYear; }

short CSchemaYearMonth::GetMonth() {
  return static_cast<const CSchemaYearMonth&>(*this).GetMonth();
}
short CSchemaYearMonth::GetMonth() const { return m_nMonth; }

bool CSchemaYearMonth::operator==(CSchemaYearMonth& other) {
  return m_nYear == other.m_nYear && m_nMonth == other.m_nMonth;
}

bool CSchemaYearMonth::operator<(CSchemaYearMonth& other) {
  return static_cast<const CSchemaYearMonth&>(*this) < other;
}

CSchemaYearMonth::operator CString() {
  return static_cast<const CSchemaYearMonth&>(*this).operator CString();
}
CSchemaYearMonth::operator CString() const {
  CString text;
  AppendPadded(text, m_nYear, 4);
  text += '-';
  AppendPadded(text, m_nMonth, 2);
  return text;
}

// The year takes at most four characters: '12004-07' sets year 1200, then meets '4' instead of the
// dash and leaves the month alone. Four characters give -999 to 9999, which a short holds
// unchanged.
void CSchemaYearMonth::Init(const CString& text) {
  Scanner scan(text);
  int value = 0;
  if (!scan.Field(4, value)) return;
  m_nYear = LowBits<short>(value);
  if (scan.Literal("-") && scan.Field(2, value)) m_nMonth = LowBits<unsigned char>(value);
}

CSchemaDuration::CSchemaDuration(const CString& text) { Init(text); }

CSchemaDuration::CSchemaDuration(const char* text) { Init(OrEmpty(text)); }

short CSchemaDuration::GetYear() { return static_cast<const CSchemaDuration&>(*this).GetYear(); }
short CSchemaDuration::GetYear() const { return m_nYear; }
short CSchemaDuration::GetMonth() { return static_cast<const CSchemaDuration&>(*this).GetMonth(); }
short CSchemaDuration::GetMonth() const { return m_nMonth; }
short CSchemaDuration::GetDay() { return static_cast<const CSchemaDuration&>(*this).GetDay(); }
short CSchemaDuration::GetDay() const { return m_nDay; }
short CSchemaDuration::GetHour() { return static_cast<const CSchemaDuration&>(*this).GetHour(); }
short CSchemaDuration::GetHour() const { return m_nHour; }
short CSchemaDuration::GetMinue() { return static_cast<const CSchemaDuration&>(*this).GetMinue(); }
short CSchemaDuration::GetMinue() const { return m_nMinute; }
short CSchemaDuration::GetSecond() {
  return static_cast<const CSchemaDuration&>(*this).GetSecond();
}
short CSchemaDuration::GetSecond() const { return m_nSecond; }

CSchemaDuration::operator CString() {
  return static_cast<const CSchemaDuration&>(*this).operator CString();
}
CSchemaDuration::operator CString() const {
  CString text = m_bPositive ? "P" : "-P";
  AppendComponent(text, m_nYear, 'Y');
  AppendComponent(text, m_nMonth, 'M');
  AppendComponent(text, m_nDay, 'D');
  // The 'T' is written only when a time field follows. It must come before them, since 'M' means
  // months ahead of it and minutes after it.
  if (m_nHour == 0 && m_nMinute == 0 && m_nSecond == 0) return text;
  text += 'T';
  AppendComponent(text, m_nHour, 'H');
  AppendComponent(text, m_nMinute, 'M');
  AppendComponent(text, m_nSecond, 'S');
  return text;
}

void CSchemaDuration::Init(const CString& text) {
  // Everything is reset first, unlike in the fragment types, so nothing from an earlier value
  // survives a second call or an early return.
  m_bPositive = true;
  m_nYear = m_nMonth = m_nDay = m_nHour = m_nMinute = m_nSecond = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p < end && *p == '-') {
    m_bPositive = false;
    ++p;
  }
  if (p == end || *p != 'P') return;
  // Stays set once a 'T' is met, so a date designator after it, as in 'PT1H2D', sets nothing.
  bool time = false;
  // The number is read with a sign and white space, but only digits are stepped over: a sign
  // is then taken as the designator and sets nothing, so 'P-5D' holds 5 days.
  while (p < end) {
    if (*p == 'T') {
      time = true;
      ++p;
    }
    // Taken before the digits are stepped over, while p still stands at the start of the number.
    // Cutting to 16 bits can change the sign: 40000 is held as -25536.
    const short number = LowBits<short>(internal::ParseInt32(p, end));
    while (p < end && internal::IsDigit(*p)) ++p;
    // The fraction is stepped over so that the designator behind it still finds its whole number:
    // in 'PT1.5S' the 'S' gets 1.
    if (p < end && *p == '.') {
      ++p;
      while (p < end && internal::IsDigit(*p)) ++p;
    }
    // Guards the read below when the text ends after a number or right after the 'T'.
    if (p == end) break;
    // Consumes one character in each pass whether or not it is a known designator, so the loop
    // always advances.
    const char designator = *p++;
    if (!time) {
      if (designator == 'Y') m_nYear = number;
      if (designator == 'M') m_nMonth = number;
      if (designator == 'D') m_nDay = number;
    } else {
      if (designator == 'H') m_nHour = number;
      if (designator == 'M') m_nMinute = number;
      if (designator == 'S') m_nSecond = number;
    }
  }
}

bool CSchemaDay::operator==(const CSchemaDay& other) const { return m_nDay == other.m_nDay; }
bool CSchemaDay::operator!=(const CSchemaDay& other) const { return !(*this == other); }

bool CSchemaMonth::operator==(const CSchemaMonth& other) const {
  return m_nMonth == other.m_nMonth;
}
bool CSchemaMonth::operator!=(const CSchemaMonth& other) const { return !(*this == other); }

bool CSchemaMonthDay::operator==(const CSchemaMonthDay& other) const {
  return m_nMonth == other.m_nMonth && m_nDay == other.m_nDay;
}
bool CSchemaMonthDay::operator!=(const CSchemaMonthDay& other) const { return !(*this == other); }

bool CSchemaYearMonth::operator==(const CSchemaYearMonth& other) const {
  return m_nYear == other.m_nYear && m_nMonth == other.m_nMonth;
}
bool CSchemaYearMonth::operator!=(const CSchemaYearMonth& other) const { return !(*this == other); }

// Month decides and day only breaks ties, so --01-31 comes before --02-01. The fields are those
// operator== compares, which keeps the two consistent; >, <= and >= are derived from this one and
// follow any change to it.
bool CSchemaMonthDay::operator<(const CSchemaMonthDay& other) const {
  if (m_nMonth != other.m_nMonth) return m_nMonth < other.m_nMonth;
  return m_nDay < other.m_nDay;
}
bool CSchemaMonthDay::operator>(const CSchemaMonthDay& other) const { return other < *this; }
bool CSchemaMonthDay::operator<=(const CSchemaMonthDay& other) const { return !(other < *this); }
bool CSchemaMonthDay::operator>=(const CSchemaMonthDay& other) const { return !(*this < other); }

// The year is signed, so year -1 sorts before year 4; months are compared only within the same
// year.
bool CSchemaYearMonth::operator<(const CSchemaYearMonth& other) const {
  if (m_nYear != other.m_nYear) return m_nYear < other.m_nYear;
  return m_nMonth < other.m_nMonth;
}
bool CSchemaYearMonth::operator>(const CSchemaYearMonth& other) const { return other < *this; }
bool CSchemaYearMonth::operator<=(const CSchemaYearMonth& other) const { return !(other < *this); }
bool CSchemaYearMonth::operator>=(const CSchemaYearMonth& other) const { return !(*this < other); }

// The sign counts even when all fields are zero, so '-P' and 'P' are unequal.
bool CSchemaDuration::operator==(const CSchemaDuration& other) const {
  return m_bPositive == other.m_bPositive && m_nYear == other.m_nYear &&
         m_nMonth == other.m_nMonth && m_nDay == other.m_nDay && m_nHour == other.m_nHour &&
         m_nMinute == other.m_nMinute && m_nSecond == other.m_nSecond;
}
bool CSchemaDuration::operator!=(const CSchemaDuration& other) const { return !(*this == other); }

}  // namespace nexloS
