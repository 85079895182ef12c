// Locale-independent reading and writing of numbers for the value types. Private: never
// installed, never included by a public header.
#ifndef WAGEMILL_SCHEMA_TYPES_INTERNAL_LEXICAL_H_
#define WAGEMILL_SCHEMA_TYPES_INTERNAL_LEXICAL_H_

#include <cstddef>
#include <cstdint>

#include "wagemill/platform/cstring.h"

namespace nexloS {
namespace internal {

// White space of the C locale: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer as the C library's text-to-integer conversion reads it: leading white
// space, one optional sign, digits up to the first other character. The magnitude saturates
// at UINT64_MAX; without digits it is 0.
struct IntegerText {
  bool bNegative = false;
  std::uint64_t nMagnitude = 0;
};
IntegerText ScanInteger(const char* p, const char* end);

// The scanned integer saturated at the signed range of 32 or 64 bits.
std::int32_t ParseInt32(const char* p, const char* end);
std::int64_t ParseInt64(const char* p, const char* end);
inline std::int32_t ParseInt32(const CString& s) {
  return ParseInt32(s.data(), s.data() + s.size());
}

// A floating-point number as formatted input reads it: leading white space, optional sign,
// decimal digits with optional point and fraction and optional exponent, or a form of
// infinity or NaN; the rest is ignored. 0 when there is no number. Overflow gives infinity.
double ParseDouble(const char* p, const char* end);
float ParseFloat(const char* p, const char* end);

// The "%G" conversion with the fewest significant digits, at least six, that read back to the
// same value (of that type); trailing zeros dropped.
CString FormatG(double value);
CString FormatG(float value);

// The "%.<digits>f" conversion, correctly rounded from the exact value of the double;
// digits is clamped to at most kMaxFixedDigits.
constexpr int kMaxFixedDigits = 40;
CString FormatFixed(double value, int digits);

// The shortest text that reads back as the same double, in exponent form ("1.5E+40").
CString FormatShortestExponent(double value);

// The texts of the special values: "INF", "-INF", "NaN".
bool FormatSpecial(double value, CString& text);

}  // namespace internal
}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_INTERNAL_LEXICAL_H_
