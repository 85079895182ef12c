#include "wagemill/schema_types/internal/lexical.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

// Everything here goes through <charconv> or plain digit arithmetic: the C library's printf and
// scanf families follow the host's LC_NUMERIC, and a host in a decimal-comma locale must still
// read "12.50" as 12.5 and write "1234.50".

namespace nexloS {
namespace internal {
namespace {

constexpr std::uint64_t kInt32Max = 0x7FFFFFFFu;
constexpr std::uint64_t kInt64Max = 0x7FFFFFFFFFFFFFFFu;

// from_chars leaves the value alone on a range error; formatted input gives infinity for an
// overflow and zero for an underflow. Tell the two apart by the decimal exponent of the
// leading significant digit, which is far from 0 whenever a double cannot hold the number.
bool Overflows(const char* p, const char* end) {
  long long exponent = 0;
  while (p < end && *p == '0') ++p;
  long long integer_digits = 0;
  while (p < end && IsDigit(*p)) {
    ++integer_digits;
    ++p;
  }
  long long leading_zeros = 0;
  if (p < end && *p == '.') {
    ++p;
    if (integer_digits == 0) {
      while (p < end && *p == '0') {
        ++leading_zeros;
        ++p;
      }
    }
    while (p < end && IsDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const IntegerText e = ScanInteger(p, end);
    const long long magnitude =
        e.nMagnitude > 100000 ? 100000 : static_cast<long long>(e.nMagnitude);
    exponent = e.bNegative ? -magnitude : magnitude;
  }
  return (integer_digits > 0 ? integer_digits : -leading_zeros) + exponent > 0;
}

template <typename T>
T ParseReal(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // from_chars takes a '-' of its own; a second sign is no number.
  if (p == end || *p == '-') return T(0);
  T value = T(0);
  const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    value = Overflows(p, r.ptr) ? std::numeric_limits<T>::infinity() : T(0);
  } else if (r.ec != std::errc()) {
    return T(0);
  }
  return negative ? -value : value;
}

void StripTrailingZeros(CString& text) {
  if (text.find('.') == CString::npos) return;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
}

}  // namespace

IntegerText ScanInteger(const char* p, const char* end) {
  IntegerText result;
  while (p < end && IsSpace(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) {
    result.bNegative = *p == '-';
    ++p;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (; p < end && IsDigit(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (result.nMagnitude > (kMax - digit) / 10) {
      result.nMagnitude = kMax;
    } else {
      result.nMagnitude = result.nMagnitude * 10 + digit;
    }
  }
  return result;
}

std::int32_t ParseInt32(const char* p, const char* end) {
  const IntegerText t = ScanInteger(p, end);
  if (!t.bNegative) {
    return static_cast<std::int32_t>(t.nMagnitude > kInt32Max ? kInt32Max : t.nMagnitude);
  }
  if (t.nMagnitude > kInt32Max) return std::numeric_limits<std::int32_t>::min();
  return -static_cast<std::int32_t>(t.nMagnitude);
}

std::int64_t ParseInt64(const char* p, const char* end) {
  const IntegerText t = ScanInteger(p, end);
  if (!t.bNegative) {
    return static_cast<std::int64_t>(t.nMagnitude > kInt64Max ? kInt64Max : t.nMagnitude);
  }
  if (t.nMagnitude > kInt64Max) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(t.nMagnitude);
}

double ParseDouble(const char* p, const char* end) { return ParseReal<double>(p, end); }

float ParseFloat(const char* p, const char* end) { return ParseReal<float>(p, end); }

bool FormatSpecial(double value, CString& text) {
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-INF" : "INF";
  } else {
    return false;
  }
  return true;
}

namespace {

// "%G" with the given precision: the exponent after rounding chooses the notation.
CString FormatWithPrecision(double value, int precision) {
  char buffer[64];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::scientific, precision - 1);
  CString scientific(buffer, r.ptr);
  const std::size_t e = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  if (exponent < -4 || exponent >= precision) {
    CString mantissa = scientific.substr(0, e);
    StripTrailingZeros(mantissa);
    return mantissa + "E" + scientific.substr(e + 1);
  }
  r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                    precision - 1 - exponent);
  CString text(buffer, r.ptr);
  StripTrailingZeros(text);
  return text;
}

double ReadBack(const CString& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

// Six significant digits lose data (1234567.89 would be "1.23457E+06"), so more are written
// where six do not read back; a value that six digits hold is written as six would write it.
CString FormatG(double value) {
  CString text;
  if (FormatSpecial(value, text)) return text;
  for (int precision = 6; precision < 17; ++precision) {
    text = FormatWithPrecision(value, precision);
    if (ReadBack(text) == value) return text;
  }
  return FormatWithPrecision(value, 17);
}

CString FormatG(float value) {
  CString text;
  if (FormatSpecial(value, text)) return text;
  for (int precision = 6; precision < 9; ++precision) {
    text = FormatWithPrecision(value, precision);
    if (static_cast<float>(ReadBack(text)) == value) return text;
  }
  return FormatWithPrecision(value, 9);
}

CString FormatFixed(double value, int digits) {
  CString text;
  if (FormatSpecial(value, text)) return text;
  if (digits < 0) digits = 0;
  if (digits > kMaxFixedDigits) digits = kMaxFixedDigits;
  // 309 integer digits, a sign and a point at most, beside the fraction.
  char buffer[320 + kMaxFixedDigits];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  return CString(buffer, r.ptr);
}

CString FormatShortestExponent(double value) {
  CString text;
  if (FormatSpecial(value, text)) return text;
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  text.assign(buffer, r.ptr);
  text[text.find('e')] = 'E';
  return text;
}

}  // namespace internal
}  // namespace nexloS
