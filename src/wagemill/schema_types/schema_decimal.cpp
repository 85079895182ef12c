#include "wagemill/schema_types/schema_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "wagemill/schema_types/internal/lexical.h"

namespace nexloS {
namespace {

// The original produced the text in a 32-character field.
constexpr int kMaxDecimalText = 31;
constexpr int kDefaultFractionDigits = 6;

// Cutting an over-long text at 31 characters would pass off a different number as this one;
// rounding to fewer fraction digits keeps it correct to the digits shown, and the exponent form
// keeps values whose integer part alone is too long.
CString FormatDecimal(double value, int digits) {
  digits = std::min(digits, kMaxDecimalText);
  for (;;) {
    const CString text = internal::FormatFixed(value, digits);
    if (text.size() <= static_cast<std::size_t>(kMaxDecimalText)) return text;
    if (digits == 0) break;
    const std::size_t point = text.find('.');
    const int integer_length = static_cast<int>(point == CString::npos ? text.size() : point);
    // Rounding to fewer digits can carry into one more integer digit; the loop then tries again.
    digits = std::min(digits - 1, std::max(0, kMaxDecimalText - integer_length - 1));
  }
  return internal::FormatShortestExponent(value);
}

// The exact digits of a decimal text (see the private members of CSchemaDecimal).
enum ExactForm : std::uint8_t {
  kNoExactForm,    // made from a double: the text it writes is its text
  kExact,          // digits and scale hold the text's value
  kTooManyDigits,  // an xs:decimal whose digits do not fit in 64 bits; scale is still known
  kExponent,       // no xs:decimal: an exponent follows the number
  kTrailing,       // no xs:decimal: some other character follows the number
  kNoDigits,       // no xs:decimal: no digits at all
};

struct Exact {
  std::uint8_t form = kNoDigits;
  bool negative = false;
  std::uint64_t digits = 0;
  std::int32_t scale = 0;
};

constexpr std::uint64_t kUint64Max = std::numeric_limits<std::uint64_t>::max();
constexpr int kMaxMinorUnitDigits = 18;  // 10^18 is the largest power of ten in an int64

constexpr std::uint64_t PowerOfTen(int n) {
  std::uint64_t power = 1;
  for (; n > 0; --n) power *= 10;
  return power;
}

// An xs:decimal between white space as the text constructor skips it: the digits are gathered
// as one integer, and the zeros that end the fraction are only counted, never multiplied in,
// until a digit other than zero follows them.
Exact ReadExact(const char* p, const char* end) {
  Exact e;
  while (p < end && internal::IsSpace(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) {
    e.negative = *p == '-';
    ++p;
  }
  bool any_digit = false;
  bool overflow = false;
  const auto push = [&](unsigned digit) {
    if (overflow || e.digits > (kUint64Max - digit) / 10) {
      overflow = true;
    } else {
      e.digits = e.digits * 10 + digit;
    }
  };
  for (; p < end && internal::IsDigit(*p); ++p) {
    any_digit = true;
    push(static_cast<unsigned>(*p - '0'));
  }
  if (p < end && *p == '.') {
    ++p;
    long long position = 0;  // of the fraction digit read, from 1
    long long pending_zeros = 0;
    for (; p < end && internal::IsDigit(*p); ++p) {
      any_digit = true;
      ++position;
      if (*p == '0') {
        ++pending_zeros;
        continue;
      }
      for (; pending_zeros > 0 && !overflow; --pending_zeros) push(0);
      pending_zeros = 0;
      push(static_cast<unsigned>(*p - '0'));
      e.scale = static_cast<std::int32_t>(
          std::min<long long>(position, std::numeric_limits<std::int32_t>::max()));
    }
  }
  if (!any_digit) {
    e.form = kNoDigits;
    return e;
  }
  const bool exponent = p < end && (*p == 'e' || *p == 'E');
  while (p < end && internal::IsSpace(*p)) ++p;
  if (p != end) {
    e.form = exponent ? kExponent : kTrailing;
  } else {
    e.form = overflow ? kTooManyDigits : kExact;
  }
  return e;
}

// The plain text of an exact decimal with shown >= scale fraction digits.
CString FormatExact(bool negative, std::uint64_t digits, int scale, int shown) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, digits);
  CString all(buffer, r.ptr);
  if (all.size() <= static_cast<std::size_t>(scale)) {
    all.insert(0, static_cast<std::size_t>(scale) + 1 - all.size(), '0');
  }
  CString text;
  text.reserve(all.size() + static_cast<std::size_t>(shown - scale) + 2);
  if (negative) text += '-';
  text.append(all, 0, all.size() - static_cast<std::size_t>(scale));
  if (shown > 0) {
    text += '.';
    text.append(all, all.size() - static_cast<std::size_t>(scale), CString::npos);
    text.append(static_cast<std::size_t>(shown - scale), '0');
  }
  return text;
}

void CheckMinorUnitDigits(int digits) {
  if (digits < 0 || digits > kMaxMinorUnitDigits) {
    throw std::invalid_argument("CSchemaDecimal: minor units of " + std::to_string(digits) +
                                " fraction digits; the count runs from 0 to 18");
  }
}

// What the message names: the decimal itself where its digits are known.
CString Subject(const Exact& e) {
  return e.form == kExact ? FormatExact(e.negative, e.digits, e.scale, e.scale)
                          : CString("the text");
}

bool IsNoDecimal(std::uint8_t form) {
  return form == kExponent || form == kTrailing || form == kNoDigits;
}

// A text that is no xs:decimal has no digits to keep, and the layout of an installed class
// takes no new member: its first bytes go where the digits and the scale would be, and the
// sign's flag says whether more followed. Ample for the "1,234.50" a refusal has to name.
constexpr std::size_t kKeptBytes = sizeof(std::uint64_t) + sizeof(std::int32_t);

void KeepText(const char* p, const char* end, std::uint64_t* digits, std::int32_t* scale,
              bool* more) {
  char kept[kKeptBytes] = {};
  const std::size_t n = std::min(kKeptBytes, static_cast<std::size_t>(end - p));
  std::memcpy(kept, p, n);
  std::memcpy(digits, kept, sizeof *digits);
  std::memcpy(scale, kept + sizeof *digits, sizeof *scale);
  *more = static_cast<std::size_t>(end - p) > kKeptBytes;
}

CString KeptText(std::uint64_t digits, std::int32_t scale, bool more) {
  char kept[kKeptBytes];
  std::memcpy(kept, &digits, sizeof digits);
  std::memcpy(kept + sizeof digits, &scale, sizeof scale);
  CString text(kept, std::find(kept, kept + kKeptBytes, '\0'));
  if (!more) return text;
  // Bytes of a character the cut splits are dropped with it.
  std::size_t cut = text.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut - 1]) & 0xC0) == 0x80) --cut;
  if (cut > 0 && (static_cast<unsigned char>(text[cut - 1]) & 0x80) != 0) {
    const unsigned char lead = static_cast<unsigned char>(text[cut - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (text.size() - (cut - 1) < need) text.resize(cut - 1);
  }
  return text + "...";
}

// The unit as a decimal: "0.01" for two digits, "1" for none.
CString UnitName(int digits) {
  return digits == 0 ? CString("1")
                     : "0." + CString(static_cast<std::size_t>(digits - 1), '0') + "1";
}

}  // namespace

CSchemaFloat::CSchemaFloat(float value) : m_fValue(value) {}

CSchemaFloat::CSchemaFloat(const CString& text)
    : m_fValue(internal::ParseFloat(text.data(), text.data() + text.size())) {}

CSchemaFloat::operator CString() {
  return static_cast<const CSchemaFloat&>(*this).operator CString();
}
CSchemaFloat::operator CString() const { return internal::FormatG(m_fValue); }

CSchemaFloat::operator float() { return static_cast<const CSchemaFloat&>(*this).operator float(); }
CSchemaFloat::operator float() const { return m_fValue; }

CSchemaDouble::CSchemaDouble(double value) : m_dValue(value) {}

CSchemaDouble::CSchemaDouble(const CString& text)
    : m_dValue(internal::ParseDouble(text.data(), text.data() + text.size())) {}

CSchemaDouble::operator CString() {
  return static_cast<const CSchemaDouble&>(*this).operator CString();
}
CSchemaDouble::operator CString() const { return internal::FormatG(m_dValue); }

CSchemaDouble::operator double() {
  return static_cast<const CSchemaDouble&>(*this).operator double();
}
CSchemaDouble::operator double() const { return m_dValue; }

CSchemaDecimal::CSchemaDecimal(double value) : m_dValue(value) {}

CSchemaDecimal::CSchemaDecimal(const CString& text)
    : m_dValue(internal::ParseDouble(text.data(), text.data() + text.size())) {
  ReadExactForm(text.data(), text.data() + text.size());
}

CSchemaDecimal::CSchemaDecimal(const CString& text, int fractionDigits)
    : m_dValue(internal::ParseDouble(text.data(), text.data() + text.size())),
      m_nFractionDigits(fractionDigits) {
  ReadExactForm(text.data(), text.data() + text.size());
}

void CSchemaDecimal::ReadExactForm(const char* p, const char* end) {
  const Exact e = ReadExact(p, end);
  m_dExactValue = m_dValue;
  m_nExactDigits = e.digits;
  m_nExactScale = e.scale;
  m_nExactForm = e.form;
  m_bExactNegative = e.negative;
  if (IsNoDecimal(e.form)) KeepText(p, end, &m_nExactDigits, &m_nExactScale, &m_bExactNegative);
}

bool CSchemaDecimal::HoldsExactForm() const {
  return m_nExactForm != kNoExactForm && m_dValue == m_dExactValue &&
         std::signbit(m_dValue) == std::signbit(m_dExactValue);
}

CSchemaDecimal::operator CString() {
  return static_cast<const CSchemaDecimal&>(*this).operator CString();
}
CSchemaDecimal::operator CString() const {
  const int shown = m_nFractionDigits < 0 ? kDefaultFractionDigits : m_nFractionDigits;
  // A count above 31 cannot give a text that fits; it must not build one of that length.
  if (m_nExactForm == kExact && m_nExactScale <= shown && shown <= kMaxDecimalText &&
      HoldsExactForm()) {
    CString text = FormatExact(m_bExactNegative, m_nExactDigits, m_nExactScale, shown);
    if (text.size() <= static_cast<std::size_t>(kMaxDecimalText)) return text;
  }
  return FormatDecimal(m_dValue, shown);
}

std::int64_t CSchemaDecimal::GetMinorUnits(int nFractionDigits) const {
  CheckMinorUnitDigits(nFractionDigits);
  Exact e;
  CString text;  // what a refusal of a text that is no xs:decimal names
  if (HoldsExactForm()) {
    e.form = m_nExactForm;
    e.negative = m_bExactNegative;
    e.digits = m_nExactDigits;
    e.scale = m_nExactScale;
    if (IsNoDecimal(e.form)) text = KeptText(m_nExactDigits, m_nExactScale, m_bExactNegative);
  } else {
    text = operator CString();
    e = ReadExact(text.data(), text.data() + text.size());
  }
  const std::string kContext = "CSchemaDecimal::GetMinorUnits: ";
  if (IsNoDecimal(e.form)) {
    const char* why = e.form == kExponent   ? "it has an exponent"
                      : e.form == kTrailing ? "something follows the number"
                                            : "no digits";
    throw std::invalid_argument(kContext + "the text '" + text + "' is no xs:decimal: " + why);
  }
  if (e.scale > nFractionDigits) {
    throw std::invalid_argument(kContext + Subject(e) + " has " + std::to_string(e.scale) +
                                " fraction digits; units of " + UnitName(nFractionDigits) +
                                " hold " + std::to_string(nFractionDigits));
  }
  // The count of units is digits * 10^(nFractionDigits - scale); it must fit the sign's side
  // of the int64 range, whose negative side is one larger.
  const std::uint64_t limit = e.negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  const std::uint64_t scale = PowerOfTen(nFractionDigits - e.scale);
  if (e.form == kTooManyDigits || e.digits > limit / scale) {
    throw std::out_of_range(kContext + Subject(e) + " in units of " + UnitName(nFractionDigits) +
                            " lies beyond 64 bits");
  }
  const std::uint64_t units = e.digits * scale;
  // Two's complement: the negation of the magnitude, taken in unsigned arithmetic, is the
  // value; 2^63 becomes INT64_MIN without a signed overflow.
  return e.negative ? static_cast<std::int64_t>(0 - units) : static_cast<std::int64_t>(units);
}

CSchemaDecimal CSchemaDecimal::FromMinorUnits(std::int64_t nMinorUnits, int nFractionDigits) {
  CSchemaDecimal value;
  value.AssignMinorUnits(nMinorUnits, nFractionDigits);
  return value;
}

void CSchemaDecimal::AssignMinorUnits(std::int64_t nMinorUnits, int nFractionDigits) {
  CheckMinorUnitDigits(nFractionDigits);
  const bool negative = nMinorUnits < 0;
  std::uint64_t digits = negative ? 0 - static_cast<std::uint64_t>(nMinorUnits)
                                  : static_cast<std::uint64_t>(nMinorUnits);
  int scale = nFractionDigits;
  while (scale > 0 && digits % 10 == 0) {
    digits /= 10;
    --scale;
  }
  const CString text = FormatExact(negative, digits, scale, scale);
  m_dValue = internal::ParseDouble(text.data(), text.data() + text.size());
  m_nFractionDigits = nFractionDigits;
  m_dExactValue = m_dValue;
  m_nExactDigits = digits;
  m_nExactScale = scale;
  m_nExactForm = kExact;
  m_bExactNegative = negative;
}

CSchemaDecimal::operator double() {
  return static_cast<const CSchemaDecimal&>(*this).operator double();
}
CSchemaDecimal::operator double() const { return m_dValue; }

bool CSchemaFloat::operator==(const CSchemaFloat& other) const {
  return m_fValue == other.m_fValue;
}
bool CSchemaFloat::operator!=(const CSchemaFloat& other) const { return !(*this == other); }

bool CSchemaDouble::operator==(const CSchemaDouble& other) const {
  return m_dValue == other.m_dValue;
}
bool CSchemaDouble::operator!=(const CSchemaDouble& other) const { return !(*this == other); }

bool CSchemaDecimal::operator==(const CSchemaDecimal& other) const {
  return m_dValue == other.m_dValue;
}
bool CSchemaDecimal::operator!=(const CSchemaDecimal& other) const { return !(*this == other); }

}  // namespace nexloS
