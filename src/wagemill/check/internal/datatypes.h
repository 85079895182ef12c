// The lexical rules of XML Schema's built-in types, as the checker applies them to a value after
// its white space is handled. Each check says whether the text is a value of the type and, when
// it is not, what the type wants in an operator's words. Never installed.
#ifndef WAGEMILL_CHECK_INTERNAL_DATATYPES_H_
#define WAGEMILL_CHECK_INTERNAL_DATATYPES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nexloS {
namespace check {
namespace internal {

enum class Builtin {
  kString,
  kNormalizedString,
  kToken,
  kBoolean,
  kDecimal,
  kInteger,
  kNonPositiveInteger,
  kNegativeInteger,
  kLong,
  kInt,
  kShort,
  kByte,
  kNonNegativeInteger,
  kUnsignedLong,
  kUnsignedInt,
  kUnsignedShort,
  kUnsignedByte,
  kPositiveInteger,
  kFloat,
  kDouble,
  kDate,
  kDateTime,
  kTime,
  kGYearMonth,
  kGYear,
  kGMonthDay,
  kGDay,
  kGMonth,
  kDuration,
  kHexBinary,
  kBase64Binary,
  kAnyURI,
  kUnknown,  // a type the checker has no rule for; the generator refuses to name one
};

// The built-in type of that name ("xs:unsignedInt"), or kUnknown.
Builtin BuiltinOf(std::string_view sName);

// Whether the built-in type eType is eBase or derived from it by restriction (xs:int from
// xs:decimal, xs:token from xs:string), as xsi:type may name it in place of eBase.
bool DerivesFrom(Builtin eType, Builtin eBase);

// Whether the type keeps its white space (strings); every other built-in type collapses it.
bool Preserves(Builtin eType);
// Whether it is one of the integer types, xs:integer and those derived from it.
bool IsInteger(Builtin eType);
// The value as XML Schema sees it: as it stands for xs:string, line ends and tabs made blanks
// for xs:normalizedString, collapsed for every other type.
std::string Normalized(Builtin eType, std::string_view sText);
// A value as a message quotes it, in single quotes on one line (line ends and tabs written as
// \n, \r, \t); past nMost characters, cut short with "...", never inside a character.
std::string Quoted(std::string_view sText, std::size_t nMost = std::string_view::npos);

// Whether the white-space-handled text sValue is a value of the type. When it is not, sWhy
// completes a sentence that names the element and quotes the value: "is no date (YYYY-MM-DD)",
// "is out of range (0 to 4294967295)".
bool IsValue(Builtin eType, std::string_view sValue, std::string& sWhy);
// The length that the length facets compare for a value of the type: characters for strings,
// octets for binary types.
std::size_t FacetLength(Builtin eType, std::string_view sValue);
// Texts that every typed class of the type reads as the schema means them: plain digits of an
// integer type wider than 16 bits, a short -?digits(.digits)? of a decimal or a double. The
// checker reads no such text through the class (validator_test.cpp holds the classes to it).
bool PlainText(Builtin eType, std::string_view sText);
// The digits after the point of a decimal value, trailing zeros not counted.
std::size_t FractionDigits(std::string_view sValue);

// A pattern facet made only of ASCII atoms (characters, \d, classes like [A-Z0-9-]), each
// with its count (?, *, +, {n}, {n,}, {n,m}), where an atom of a varying count shares no
// character with the atoms after it: most identifiers' patterns, matched here in one look at
// each character without libxml2's regular expressions. XML Schema anchors a pattern at both ends,
// as Matches does; a character beyond ASCII matches no atom.
class SimplePattern {
 public:
  // Whether the pattern is of that form; *pOut then matches what it matches.
  static bool Compile(std::string_view sPattern, SimplePattern* pOut);
  bool Matches(std::string_view sValue) const;

 private:
  struct Atom {
    std::uint64_t low = 0, high = 0;  // the ASCII characters it takes, by bit
    std::uint32_t nMin = 1, nMax = 1;
    bool Takes(unsigned char c) const {
      return c < 64 ? (low >> c) & 1 : c < 128 && ((high >> (c - 64)) & 1);
    }
  };
  std::vector<Atom> m_atoms;
};

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_DATATYPES_H_
