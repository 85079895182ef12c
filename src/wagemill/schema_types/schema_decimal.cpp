#include "wagemill/schema_types/schema_decimal.h"

#include <algorithm>
#include <cstddef>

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
    : m_dValue(internal::ParseDouble(text.data(), text.data() + text.size())) {}

CSchemaDecimal::CSchemaDecimal(const CString& text, int fractionDigits)
    : m_dValue(internal::ParseDouble(text.data(), text.data() + text.size())),
      m_nFractionDigits(fractionDigits) {}

CSchemaDecimal::operator CString() {
  return static_cast<const CSchemaDecimal&>(*this).operator CString();
}
CSchemaDecimal::operator CString() const {
  return FormatDecimal(m_dValue,
                       m_nFractionDigits < 0 ? kDefaultFractionDigits : m_nFractionDigits);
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
