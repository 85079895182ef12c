/*
 * Decides whether a text is a value of an XML Schema built-in type, and works out what checks of
 * its facets need: normalized text, lengths, fraction digits and matches of simple patterns.
 * IsValue sends the integer types to Integer, takes strings as they are and finds the rule for the
 * rest in a table; most rules move a Scan cursor from left to right. The rules do not trim, so a
 * value other than a string has to go through Normalized first. SimplePattern works in two steps:
 * Compile accepts a small subset of patterns, and Matches then reads the value once without going
 * back.
 */
#include "wagemill/check/internal/datatypes.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace nexloS {
namespace check {
namespace internal {
namespace {

struct Named {
  const char* szName;
  Builtin eType;
};
// Names are compared exactly, prefix included, so a schema type has to be spelled with xs: to be
// found. A name that is not here becomes kUnknown, which IsValue lets through with any text.
constexpr Named kBuiltins[] = {
    {"xs:string", Builtin::kString},
    {"xs:normalizedString", Builtin::kNormalizedString},
    {"xs:token", Builtin::kToken},
    {"xs:boolean", Builtin::kBoolean},
    {"xs:decimal", Builtin::kDecimal},
    {"xs:integer", Builtin::kInteger},
    {"xs:nonPositiveInteger", Builtin::kNonPositiveInteger},
    {"xs:negativeInteger", Builtin::kNegativeInteger},
    {"xs:long", Builtin::kLong},
    {"xs:int", Builtin::kInt},
    {"xs:short", Builtin::kShort},
    {"xs:byte", Builtin::kByte},
    {"xs:nonNegativeInteger", Builtin::kNonNegativeInteger},
    {"xs:unsignedLong", Builtin::kUnsignedLong},
    {"xs:unsignedInt", Builtin::kUnsignedInt},
    {"xs:unsignedShort", Builtin::kUnsignedShort},
    {"xs:unsignedByte", Builtin::kUnsignedByte},
    {"xs:positiveInteger", Builtin::kPositiveInteger},
    {"xs:float", Builtin::kFloat},
    {"xs:double", Builtin::kDouble},
    {"xs:date", Builtin::kDate},
    {"xs:dateTime", Builtin::kDateTime},
    {"xs:time", Builtin::kTime},
    {"xs:gYearMonth", Builtin::kGYearMonth},
    {"xs:gYear", Builtin::kGYear},
    {"xs:gMonthDay", Builtin::kGMonthDay},
    {"xs:gDay", Builtin::kGDay},
    {"xs:gMonth", Builtin::kGMonth},
    {"xs:duration", Builtin::kDuration},
    {"xs:hexBinary", Builtin::kHexBinary},
    {"xs:base64Binary", Builtin::kBase64Binary},
    {"xs:anyURI", Builtin::kAnyURI},
};

// The four white space characters of XML. The isspace of the C library would also take the
// vertical tab and form feed, and depends on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over a value: each reader takes what it expects and says whether it was there.
struct Scan {
  // A view only: the text has to outlive the cursor.
  std::string_view s;
  std::size_t k = 0;

  bool End() const { return k == s.size(); }
  bool Take(char c) {
    if (k < s.size() && s[k] == c) {
      ++k;
      return true;
    }
    return false;
  }
  // Exactly n digits, as a number.
  bool Digits(std::size_t n, int& rValue) {
    // On failure neither the cursor nor rValue has moved, because both are set only after all n
    // digits have been seen.
    if (s.size() - k < n) return false;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!IsDigit(s[k + i])) return false;
      value = value * 10 + (s[k + i] - '0');
    }
    k += n;
    rValue = value;
    return true;
  }
  // One digit or more; how many.
  std::size_t Run() {
    // Gives 0 where no digit stands, and the caller decides whether that is an error: Year wants
    // at least four, while Decimal allows none on one side of the point.
    const std::size_t from = k;
    while (k < s.size() && IsDigit(s[k])) ++k;
    return k - from;
  }
};

// Only zero remainders are tested, so negative years work too. 1900 is no leap year, 2000 is one.
bool Leap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month has to be 1 to 12 already, as it indexes the table; callers test it earlier in the
// same condition. With bAnyYear, February has 29 days because no year is known.
int DaysIn(int month, long year, bool bAnyYear) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && (bAnyYear || Leap(year))) return 29;
  return kDays[month - 1];
}

// -?YYYY with more digits only when the first is not 0; year 0 is none in XML Schema 1.0,
// which Xerces-C and libxml2 follow, as do the typed classes.
bool Year(Scan& in, long& rYear) {
  const bool bNegative = in.Take('-');
  const std::size_t from = in.k;
  const std::size_t n = in.Run();
  // So 204 is too short, 02004 has a needless zero, and 12004 is a year.
  if (n < 4 || (n > 4 && in.s[from] == '0')) return false;
  long year = 0;
  // Digits are dropped once the number has nine of them, which keeps a long year from overflowing
  // even a 32-bit long: the last step goes from at most 99999999 to at most 999999999.
  for (std::size_t i = from; i < in.k; ++i)
    year = year < 100000000L ? year * 10 + (in.s[i] - '0') : year;
  if (year == 0) return false;
  rYear = bNegative ? -year : year;
  return true;
}

// The zone may be absent, but whatever is left has to be a zone and nothing more. It therefore
// comes last in each rule and also does the test for the end of the text.
bool Zone(Scan& in) {
  if (in.End()) return true;
  if (in.Take('Z')) return in.End();
  if (!in.Take('+') && !in.Take('-')) return false;
  int h = 0, m = 0;
  if (!in.Digits(2, h) || !in.Take(':') || !in.Digits(2, m)) return false;
  // The limit is 14 hours either way: +13:59 and -14:00 pass, +14:01 does not.
  return in.End() && m < 60 && (h < 14 || (h == 14 && m == 0));
}

// Stops after the seconds without testing for the end, since a zone may follow; the caller goes on
// with Zone.
bool Time(Scan& in) {
  int h = 0, m = 0, s = 0;
  if (!in.Digits(2, h) || !in.Take(':') || !in.Digits(2, m) || !in.Take(':') || !in.Digits(2, s))
    return false;
  // Matters only for hour 24: 24:00:00.0 is accepted and 24:00:00.5 is not.
  bool bFractionZero = true;
  if (in.Take('.')) {
    const std::size_t from = in.k;
    // A point needs a digit after it, so 12:00:00. is refused.
    if (in.Run() == 0) return false;
    for (std::size_t i = from; i < in.k; ++i) bFractionZero = bFractionZero && in.s[i] == '0';
  }
  // 24:00:00 is the end of the day.
  if (h == 24) return m == 0 && s == 0 && bFractionZero;
  return h < 24 && m < 60 && s < 60;
}

bool Date(std::string_view s) {
  Scan in{s};
  long year = 0;
  int month = 0, day = 0;
  if (!Year(in, year) || !in.Take('-') || !in.Digits(2, month) || !in.Take('-') ||
      !in.Digits(2, day))
    return false;
  // The month is tested before DaysIn uses it. 2024-02-29 passes and 2023-02-29 does not.
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year, false)) return false;
  return Zone(in);
}

bool DateTime(std::string_view s) {
  Scan in{s};
  long year = 0;
  int month = 0, day = 0;
  if (!Year(in, year) || !in.Take('-') || !in.Digits(2, month) || !in.Take('-') ||
      !in.Digits(2, day) || !in.Take('T'))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year, false)) return false;
  // The zone is read only after the time, so one between the day and the T is refused.
  return Time(in) && Zone(in);
}

bool GregorianPart(Builtin eType, std::string_view s) {
  Scan in{s};
  long year = 0;
  // Parts that a type does not have keep the value 1 and so pass the common range test below; a 0
  // here would make every gYear fail.
  int month = 1, day = 1;
  switch (eType) {
    case Builtin::kGYearMonth:
      if (!Year(in, year) || !in.Take('-') || !in.Digits(2, month)) return false;
      break;
    case Builtin::kGYear:
      if (!Year(in, year)) return false;
      break;
    case Builtin::kGMonthDay:
      if (!in.Take('-') || !in.Take('-') || !in.Digits(2, month) || !in.Take('-') ||
          !in.Digits(2, day))
        return false;
      break;
    case Builtin::kGDay:
      if (!in.Take('-') || !in.Take('-') || !in.Take('-') || !in.Digits(2, day)) return false;
      break;
    case Builtin::kGMonth:
      if (!in.Take('-') || !in.Take('-') || !in.Digits(2, month)) return false;
      break;
    default:
      return false;
  }
  // With no year to go by, --02-29 is accepted, while --02-30 and --04-31 are refused.
  if (month < 1 || month > 12 || day < 1 ||
      day > (eType == Builtin::kGDay ? 31 : DaysIn(month, 0, true)))
    return false;
  return Zone(in);
}

// The text is cut at the T: part reads years, months and days before it, and hours, minutes and
// seconds after it. This is why M can mean months in one half and minutes in the other.
bool Duration(std::string_view s) {
  Scan in{s};
  in.Take('-');
  if (!in.Take('P')) return false;
  bool bAny = false;
  // The designators in their order, each after a number; the seconds may have a fraction.
  const auto part = [&](const char* szDesignators, bool bSeconds) {
    // The designator pointer only moves forward, which enforces the order and allows each one
    // once. In P1M2Y the M leaves only D to look for, so the Y is not found and the text is
    // refused.
    for (const char* d = szDesignators; *d;) {
      const std::size_t from = in.k;
      // No further number ends this half without an error; what follows, a T or the end, is for
      // the caller to judge.
      if (in.Run() == 0) return true;
      bool bFraction = false;
      if (bSeconds && in.Take('.')) {
        if (in.Run() == 0) return false;
        bFraction = true;
      }
      while (*d && in.k < in.s.size() && in.s[in.k] != *d) ++d;
      // Either the number has no designator left that fits, or it has a fraction without being
      // seconds: PT1.5S passes, PT1.5M does not.
      if (!*d || (bFraction && *d != 'S')) {
        in.k = from;
        return false;
      }
      // A number at the very end of the text, as in P1, gets here as well and moves the cursor one
      // past the end. End compares for equality, so the last line of Duration then refuses the
      // text; a looser comparison there would accept it.
      ++in.k;
      ++d;
      bAny = true;
    }
    return true;
  };
  if (!part("YMD", false)) return false;
  if (in.Take('T')) {
    // The flag is cleared to find out whether the T has anything after it: P1DT is refused
    // although a day was read before.
    const bool bBefore = bAny;
    bAny = false;
    if (!part("HMS", true) || !bAny) return false;
    bAny = bAny || bBefore;
  }
  // The flag refuses a bare P, which has reached the end without any number.
  return in.End() && bAny;
}

bool Decimal(std::string_view s) {
  Scan in{s};
  if (!in.Take('+')) in.Take('-');
  const std::size_t nInteger = in.Run();
  std::size_t nFraction = 0;
  if (in.Take('.')) nFraction = in.Run();
  // Digits may be missing on one side of the point but not on both: 5. and .5 pass, a lone point
  // does not. An exponent is left unread and fails the test for the end.
  return in.End() && nInteger + nFraction > 0;
}

bool FloatingPoint(std::string_view s) {
  // Exactly these spellings: +INF and inf go on to the digits and fail there.
  if (s == "INF" || s == "-INF" || s == "NaN") return true;
  Scan in{s};
  if (!in.Take('+')) in.Take('-');
  const std::size_t nInteger = in.Run();
  std::size_t nFraction = 0;
  if (in.Take('.')) nFraction = in.Run();
  if (nInteger + nFraction == 0) return false;
  if (in.Take('e') || in.Take('E')) {
    if (!in.Take('+')) in.Take('-');
    // The exponent is a whole number with an optional sign, so 1E and 1E2.5 are both refused.
    if (in.Run() == 0) return false;
  }
  return in.End();
}

// One signed type that holds both the lowest long and the highest unsigned long, so all ranges can
// be compared in the same way.
__extension__ typedef __int128 Int128;

// An integer's text and whether it lies in the type's range; values far beyond every range are
// held saturated.
enum IntegerVerdict { kInRange, kNoInteger, kOutOfRange };
IntegerVerdict Integer(Builtin eType, std::string_view s) {
  Scan in{s};
  bool bNegative = false;
  if (!in.Take('+')) bNegative = in.Take('-');
  const std::size_t from = in.k;
  if (in.Run() == 0 || !in.End()) return kNoInteger;
  // Above every bounded range in the switch. A value still below it grows to less than 2 to the
  // power of 104 in one more step, so the arithmetic cannot overflow however many digits come.
  constexpr Int128 kFar = static_cast<Int128>(1) << 100;
  Int128 value = 0;
  for (std::size_t i = from; i < s.size(); ++i)
    if (value < kFar) value = value * 10 + (s[i] - '0');
  // A signed zero becomes plain 0, so -0 is accepted as kNonNegativeInteger and even as
  // kUnsignedByte.
  if (bNegative) value = -value;
  const auto in_range = [value](Int128 lo, Int128 hi) { return value >= lo && value <= hi; };
  const auto Verdict = [](bool bIn) { return bIn ? kInRange : kOutOfRange; };
  const Int128 kLongMin = -(static_cast<Int128>(1) << 63);
  const Int128 kLongMax = (static_cast<Int128>(1) << 63) - 1;
  switch (eType) {
    case Builtin::kNonPositiveInteger:
      return Verdict(value <= 0);
    case Builtin::kNegativeInteger:
      return Verdict(value < 0);
    case Builtin::kLong:
      return Verdict(in_range(kLongMin, kLongMax));
    case Builtin::kInt:
      return Verdict(in_range(INT32_MIN, INT32_MAX));
    case Builtin::kShort:
      return Verdict(in_range(INT16_MIN, INT16_MAX));
    case Builtin::kByte:
      return Verdict(in_range(INT8_MIN, INT8_MAX));
    case Builtin::kNonNegativeInteger:
      return Verdict(value >= 0);
    case Builtin::kUnsignedLong:
      return Verdict(in_range(0, (static_cast<Int128>(1) << 64) - 1));
    case Builtin::kUnsignedInt:
      return Verdict(in_range(0, UINT32_MAX));
    case Builtin::kUnsignedShort:
      return Verdict(in_range(0, UINT16_MAX));
    case Builtin::kUnsignedByte:
      return Verdict(in_range(0, UINT8_MAX));
    case Builtin::kPositiveInteger:
      return Verdict(value > 0);
    default:
      // Type kInteger has no bounds, so the saturated value does no harm here.
      return kInRange;
  }
}

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The padding sign gives -1 too, which is how Base64Octets finds one that stands before the end.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (IsDigit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 as XML Schema reads it: groups of four, blanks allowed between characters, padding
// only at the end and only where the bits it stands for are zero. Gives the octets, or -1.
long Base64Octets(std::string_view s) {
  std::string chars;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == ' ') {
      // Only a single blank between two characters is allowed. Tabs and line breaks are not
      // handled, as Normalized has turned them into blanks by then.
      if (k == 0 || k + 1 == s.size() || s[k + 1] == ' ') return -1;
      continue;
    }
    chars += s[k];
  }
  // An empty text passes and gives 0 octets.
  if (chars.size() % 4 != 0) return -1;
  std::size_t nPad = 0;
  while (nPad < chars.size() && chars[chars.size() - 1 - nPad] == '=') ++nPad;
  if (nPad > 2) return -1;
  for (std::size_t k = 0; k + nPad < chars.size(); ++k)
    if (Base64Value(chars[k]) < 0) return -1;
  if (nPad > 0) {
    // There is a character to look at: with padding present the length is at least 4, and at most
    // two of those are padding.
    const int last = Base64Value(chars[chars.size() - 1 - nPad]);
    // One padding sign leaves two unused bits in the last character, two leave four. TQ== passes,
    // as Q is 16 with its low four bits zero; TR== does not, as R is 17.
    if (last < 0 || (nPad == 2 ? (last & 0x0F) : (last & 0x03)) != 0) return -1;
  }
  // Each group of four gives three octets, less one for each padding sign: TQ== gives 3 - 2 = 1.
  return static_cast<long>(chars.size() / 4 * 3 - nPad);
}

}  // namespace

Builtin BuiltinOf(std::string_view sName) {
  for (const Named& named : kBuiltins)
    if (sName == named.szName) return named.eType;
  return Builtin::kUnknown;
}

bool DerivesFrom(Builtin eType, Builtin eBase) {
  // Each built-in type's base among the built-in types; the others derive from none of them.
  const auto base = [](Builtin e) {
    switch (e) {
      case Builtin::kInteger:
        return Builtin::kDecimal;
      case Builtin::kNonPositiveInteger:
      case Builtin::kLong:
      case Builtin::kNonNegativeInteger:
        return Builtin::kInteger;
      case Builtin::kNegativeInteger:
        return Builtin::kNonPositiveInteger;
      case Builtin::kInt:
        return Builtin::kLong;
      case Builtin::kShort:
        return Builtin::kInt;
      case Builtin::kByte:
        return Builtin::kShort;
      case Builtin::kUnsignedLong:
      case Builtin::kPositiveInteger:
        return Builtin::kNonNegativeInteger;
      case Builtin::kUnsignedInt:
        return Builtin::kUnsignedLong;
      case Builtin::kUnsignedShort:
        return Builtin::kUnsignedInt;
      case Builtin::kUnsignedByte:
        return Builtin::kUnsignedShort;
      case Builtin::kNormalizedString:
        return Builtin::kString;
      case Builtin::kToken:
        return Builtin::kNormalizedString;
      default:
        return Builtin::kUnknown;
    }
  };
  // A type counts as derived from itself, but kUnknown derives from nothing, not even itself.
  // kByte goes through kShort, kInt, kLong and kInteger to kDecimal, whose base kUnknown ends the
  // loop. The bases must never form a circle.
  for (Builtin e = eType; e != Builtin::kUnknown; e = base(e))
    if (e == eBase) return true;
  return false;
}

bool Preserves(Builtin eType) { return eType == Builtin::kString; }

bool IsInteger(Builtin eType) {
  // Relies on the order of the enumerators: the integer types have to stay together between these
  // two, with no other type among them. One put there by mistake would be judged by Integer, whose
  // default accepts any whole number.
  return eType >= Builtin::kInteger && eType <= Builtin::kPositiveInteger;
}

std::string Normalized(Builtin eType, std::string_view sText) {
  if (eType == Builtin::kString) return std::string(sText);
  // Each white space character becomes one blank, so the length stays the same and blanks at the
  // ends remain.
  if (eType == Builtin::kNormalizedString) {
    std::string out(sText);
    for (char& c : out)
      if (IsSpace(c)) c = ' ';
    return out;
  }
  std::string out;
  out.reserve(sText.size());
  bool bSpace = false;
  for (const char c : sText) {
    if (IsSpace(c)) {
      // A blank is only noted here and written before the next other character. Leading blanks are
      // dropped because nothing has been written yet, trailing ones because nothing follows: a
      // tab, a, two blanks, b and a blank become "a b".
      bSpace = !out.empty();
      continue;
    }
    if (bSpace) out += ' ';
    bSpace = false;
    out += c;
  }
  return out;
}

// The limit counts characters of UTF-8, not bytes, and an escaped line break counts as one. With a
// limit of 3, abcd becomes 'abc...' and abc stays whole.
std::string Quoted(std::string_view sText, std::size_t nMost) {
  std::string out = "'";
  std::size_t n = 0;
  for (const char c : sText) {
    // Bytes of the form 10xxxxxx continue a character. The cut is made only at a byte that starts
    // one, so no character is split.
    const bool bStarts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (bStarts && n == nMost) {
      out += "...";
      break;
    }
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
    n += bStarts;
  }
  return out + "'";
}

// On false, sWhy holds the end of a sentence, such as "is no decimal number", to be put after the
// value; on true it is left as it was.
bool IsValue(Builtin eType, std::string_view s, std::string& sWhy) {
  if (IsInteger(eType)) {
    struct Range {
      Builtin eType;
      const char* szWhat;
      const char* szRange;
    };
    // The rows with an empty range never show it: kInteger cannot be out of range, and
    // kNonNegativeInteger is so only below zero, where the other message is used.
    static const Range kRanges[] = {
        {Builtin::kInteger, "whole number", ""},
        {Builtin::kNonPositiveInteger, "whole number", "0 or below"},
        {Builtin::kNegativeInteger, "whole number", "below 0"},
        {Builtin::kLong, "whole number", "-9223372036854775808 to 9223372036854775807"},
        {Builtin::kInt, "whole number", "-2147483648 to 2147483647"},
        {Builtin::kShort, "whole number", "-32768 to 32767"},
        {Builtin::kByte, "whole number", "-128 to 127"},
        {Builtin::kNonNegativeInteger, "unsigned number", ""},
        {Builtin::kUnsignedLong, "unsigned number", "0 to 18446744073709551615"},
        {Builtin::kUnsignedInt, "unsigned number", "0 to 4294967295"},
        {Builtin::kUnsignedShort, "unsigned number", "0 to 65535"},
        {Builtin::kUnsignedByte, "unsigned number", "0 to 255"},
        {Builtin::kPositiveInteger, "whole number", "above 0"},
    };
    const Range* pRange = &kRanges[0];
    for (const Range& range : kRanges)
      if (range.eType == eType) pRange = &range;
    switch (Integer(eType, s)) {
      case kInRange:
        return true;
      case kNoInteger:
        break;
      case kOutOfRange: {
        // Below zero, an unsigned type's value is no such number at all, to an operator.
        const bool bNegative = !s.empty() && s[0] == '-' && s.find_first_not_of("-0") != s.npos;
        // Leaves the switch for the message below it: as kUnsignedByte, -5 "is no unsigned number"
        // while 300 "is out of range (0 to 255)".
        if (std::string_view(pRange->szWhat) == "unsigned number" && bNegative) break;
        sWhy = std::string("is out of range (") + pRange->szRange + ")";
        return false;
      }
    }
    sWhy = std::string("is no ") + pRange->szWhat;
    return false;
  }
  // Strings and URIs take every text, the most common values first.
  if (eType == Builtin::kString || eType == Builtin::kNormalizedString ||
      eType == Builtin::kToken || eType == Builtin::kAnyURI || eType == Builtin::kUnknown)
    return true;
  // The other types' lexical rules, and what each wants in words.
  using Rule = bool (*)(Builtin, std::string_view);
  struct Lexical {
    Builtin eType;
    Rule rule;
    const char* szWants;
  };
  // The rules are plain function pointers, so the lambdas cannot capture anything. GregorianPart
  // serves five types and is the one rule that looks at the type it is given.
  static const Lexical kLexical[] = {
      {Builtin::kBoolean,
       [](Builtin, std::string_view v) {
         return v == "true" || v == "false" || v == "1" || v == "0";
       },
       "boolean (true, false, 1 or 0)"},
      {Builtin::kDecimal, [](Builtin, std::string_view v) { return Decimal(v); }, "decimal number"},
      {Builtin::kFloat, [](Builtin, std::string_view v) { return FloatingPoint(v); },
       "number (such as 1.5, -2E3, INF or NaN)"},
      {Builtin::kDouble, [](Builtin, std::string_view v) { return FloatingPoint(v); },
       "number (such as 1.5, -2E3, INF or NaN)"},
      {Builtin::kDate, [](Builtin, std::string_view v) { return Date(v); }, "date (YYYY-MM-DD)"},
      {Builtin::kDateTime, [](Builtin, std::string_view v) { return DateTime(v); },
       "date and time (YYYY-MM-DDThh:mm:ss)"},
      {Builtin::kTime,
       [](Builtin, std::string_view v) {
         Scan in{v};
         return Time(in) && Zone(in);
       },
       "time (hh:mm:ss)"},
      {Builtin::kGYearMonth, &GregorianPart, "month (YYYY-MM)"},
      {Builtin::kGYear, &GregorianPart, "year (YYYY)"},
      {Builtin::kGMonthDay, &GregorianPart, "day of the year (--MM-DD)"},
      {Builtin::kGDay, &GregorianPart, "day of the month (---DD)"},
      {Builtin::kGMonth, &GregorianPart, "month (--MM)"},
      {Builtin::kDuration, [](Builtin, std::string_view v) { return Duration(v); },
       "duration (such as P1Y2M3DT4H5M6S)"},
      {Builtin::kHexBinary,
       [](Builtin, std::string_view v) {
         // No digits at all is also an even count, so an empty value passes.
         return v.size() % 2 == 0 && std::all_of(v.begin(), v.end(), IsHex);
       },
       "hexadecimal binary (digits in pairs)"},
      {Builtin::kBase64Binary, [](Builtin, std::string_view v) { return Base64Octets(v) >= 0; },
       "base64 binary"},
  };
  // A type without a row here is accepted with any text, so a new built-in type needs its row as
  // well as its name in kBuiltins.
  for (const Lexical& lexical : kLexical) {
    if (lexical.eType != eType) continue;
    if (lexical.rule(eType, s)) return true;
    sWhy = std::string("is no ") + lexical.szWants;
    return false;
  }
  return true;
}

// Binary types are measured in octets, all others in characters: 0AFF as kHexBinary gives 2, TQ==
// as kBase64Binary gives 1. Base64 that cannot be read counts as 0.
std::size_t FacetLength(Builtin eType, std::string_view sValue) {
  if (eType == Builtin::kHexBinary) return sValue.size() / 2;
  if (eType == Builtin::kBase64Binary) {
    const long n = Base64Octets(sValue);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }
  std::size_t n = 0;
  for (const char c : sValue) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A quick look for numbers in their simplest form. False does not mean that the value is wrong,
// only that it is not in this form: +5 is an integer and still gives false.
bool PlainText(Builtin eBuiltin, std::string_view s) {
  if (IsInteger(eBuiltin)) {
    // Nine digits make at most 999999999, which fits a 32-bit int.
    if (s.empty() || s.size() > 9) return false;
    for (const char c : s)
      if (c < '0' || c > '9') return false;
    // Nine digits can be too many for these four types, so they give false even for 7.
    return eBuiltin != Builtin::kByte && eBuiltin != Builtin::kUnsignedByte &&
           eBuiltin != Builtin::kShort && eBuiltin != Builtin::kUnsignedShort;
  }
  if (eBuiltin == Builtin::kDecimal || eBuiltin == Builtin::kDouble) {
    // A double holds 15 significant digits exactly, and a text this short can neither
    // underflow nor overflow it.
    if (s.empty() || s.size() > 15) return false;
    // -?digits(.digits)?
    std::size_t k = s[0] == '-' ? 1 : 0;
    const auto digits = [&] {
      const std::size_t from = k;
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
      return k > from;
    };
    if (!digits()) return false;
    // The comma steps over the point before digits are asked for, so 1.5 passes and 1. does not.
    if (k < s.size() && s[k] == '.' && (++k, !digits())) return false;
    return k == s.size();
  }
  return false;
}

// Trailing zeros do not count, as they do not change the number. In 1.500 the end moves from 5
// back to 3, giving 3 - 1 - 1 = 1; 2.00 gives 0.
std::size_t FractionDigits(std::string_view sValue) {
  const std::size_t point = sValue.find('.');
  if (point == std::string_view::npos) return 0;
  std::size_t end = sValue.size();
  while (end > point + 1 && sValue[end - 1] == '0') --end;
  return end - point - 1;
}

// Turns the pattern into a row of atoms, each a set of ASCII characters with a least and a
// greatest count. False means that the pattern is outside the subset, not that it is wrong, and
// pOut is then unchanged.
bool SimplePattern::Compile(std::string_view p, SimplePattern* pOut) {
  std::vector<Atom> atoms;
  // Two masks of 64 bits cover ASCII: A is 65 and so bit 1 of the high one. Characters from 128 up
  // must be refused before this, as the shift would be too wide.
  const auto set = [](Atom& a, unsigned char c) {
    if (c < 64)
      a.low |= 1ULL << c;
    else
      a.high |= 1ULL << (c - 64);
  };
  const auto digits = [&set](Atom& a) {
    for (unsigned char c = '0'; c <= '9'; ++c) set(a, c);
  };
  // A single-character escape of a character that stands for itself; \d for digits.
  const auto escape = [&](std::size_t& k, Atom& a) {
    // Leaves k on the escaped character, not after it; the callers take the last step themselves.
    if (k + 1 >= p.size()) return false;
    const char c = p[++k];
    if (c == 'd') {
      digits(a);
      return true;
    }
    static const char kPlain[] = "\\|.-^?*+{}()[]";
    for (const char* q = kPlain; *q; ++q)
      if (c == *q) {
        set(a, static_cast<unsigned char>(c));
        return true;
      }
    return false;  // \n, \s, \p{...} and the rest: left to libxml2
  };
  for (std::size_t k = 0; k < p.size(); ++k) {
    Atom a;
    const unsigned char c = static_cast<unsigned char>(p[k]);
    if (c >= 0x80) return false;
    if (c == '\\') {
      if (!escape(k, a)) return false;
    } else if (c == '[') {
      ++k;
      if (k < p.size() && p[k] == '^') return false;  // negated: matches characters beyond ASCII
      // Serves two purposes: an empty class is refused, and a hyphen is known to be the first
      // character.
      bool bAny = false;
      while (k < p.size() && p[k] != ']') {
        unsigned char from = static_cast<unsigned char>(p[k]);
        if (from >= 0x80 || from == '[') return false;
        if (from == '\\') {
          if (!escape(k, a)) return false;
          ++k;
          bAny = true;
          continue;
        }
        // A range takes three characters. The test for the closing bracket keeps the hyphen in
        // [a-] from being read as the start of one.
        if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
          const unsigned char to = static_cast<unsigned char>(p[k + 2]);
          if (to >= 0x80 || to < from || to == '\\' || to == '[') return false;
          for (unsigned int x = from; x <= to; ++x) set(a, static_cast<unsigned char>(x));
          k += 3;
        } else {
          // '-' stands for itself only first or last in a class.
          if (from == '-' && !(bAny == false || (k + 1 < p.size() && p[k + 1] == ']')))
            return false;
          set(a, from);
          ++k;
        }
        bAny = true;
      }
      // Either the closing bracket is missing or there is nothing in the class.
      if (k == p.size() || !bAny) return false;
    } else if (std::string_view(".|(){}?*+]").find(static_cast<char>(c)) !=
               std::string_view::npos) {
      // Groups, alternatives, the dot, and a count with no atom before it, such as the second sign
      // in a+?. The signs ^ and $ are ordinary characters in XML Schema patterns and go on as
      // literals.
      return false;
    } else {
      set(a, c);
    }
    // Its count.
    if (k + 1 < p.size()) {
      const char q = p[k + 1];
      if (q == '?' || q == '*' || q == '+') {
        a.nMin = q == '+' ? 1 : 0;
        // The largest number stands for no upper limit.
        a.nMax = q == '?' ? 1 : UINT32_MAX;
        ++k;
      } else if (q == '{') {
        std::size_t j = k + 2;
        const auto number = [&](std::uint32_t& n) {
          const std::size_t from = j;
          n = 0;
          // Reads at most six digits, so the count cannot overflow; if a seventh follows, the test
          // below refuses the pattern.
          while (j < p.size() && IsDigit(p[j]) && j - from < 6)
            n = n * 10 + static_cast<std::uint32_t>(p[j++] - '0');
          return j > from && (j == p.size() || !IsDigit(p[j]));
        };
        if (!number(a.nMin)) return false;
        // So {3} means exactly 3, {2,} at least 2 and {2,5} from 2 to 5, while {5,2} and {,5} are
        // refused.
        a.nMax = a.nMin;
        if (j < p.size() && p[j] == ',') {
          ++j;
          if (j < p.size() && p[j] == '}')
            a.nMax = UINT32_MAX;
          else if (!number(a.nMax) || a.nMax < a.nMin)
            return false;
        }
        if (j >= p.size() || p[j] != '}') return false;
        // On the closing brace, which the outer loop then steps over.
        k = j;
      }
    }
    atoms.push_back(a);
  }
  // Each atom of a varying count takes no character that a later atom takes: then taking all
  // it can is the only way to match, and matching takes one look at each character whatever
  // the value (a value comes from outside; backtracking could take time beyond its length).
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    // A fixed count leaves no choice and may share characters with later atoms: \d{3}\d{2} is
    // accepted. In \d+5 the first atom could take the 5 that the second one needs, so that pattern
    // is refused.
    if (atoms[i].nMin == atoms[i].nMax) continue;
    for (std::size_t j = i + 1; j < atoms.size(); ++j)
      if ((atoms[i].low & atoms[j].low) || (atoms[i].high & atoms[j].high)) return false;
  }
  pOut->m_atoms = std::move(atoms);
  return true;
}

// The whole value has to match, not a part of it. For \d{3}-\d{2}, the value 123-45 moves k to 3,
// 4 and 6, its length; 123-456 also stops at 6 but has 7 characters and fails.
bool SimplePattern::Matches(std::string_view s) const {
  std::size_t k = 0;
  for (const Atom& a : m_atoms) {
    std::uint32_t n = 0;
    while (k < s.size() && n < a.nMax && a.Takes(static_cast<unsigned char>(s[k]))) ++k, ++n;
    // Too few is final: Compile has made sure that no earlier atom could have given a character
    // back.
    if (n < a.nMin) return false;
  }
  return k == s.size();
}

}  // namespace internal
}  // namespace check
}  // namespace nexloS
