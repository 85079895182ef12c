// The lexical rules of XML Schema's built-in types, as the checker applies them to a value after
// its white space is handled. Each check says whether the text is a value of the type and, when
// it is not, what the type wants in an operator's words. Never installed.
#ifndef WAGEMILL_CHECK_INTERNAL_DATATYPES_H_
#define WAGEMILL_CHECK_INTERNAL_DATATYPES_H_

#include <cstddef>
#include <string>
#include <string_view>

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

// Whether the type keeps its white space (strings); every other built-in type collapses it.
bool Preserves(Builtin eType);
// Whether it is one of the integer types, xs:integer and those derived from it.
bool IsInteger(Builtin eType);
// The value as XML Schema sees it: as it stands for xs:string, line ends and tabs made blanks
// for xs:normalizedString, collapsed for every other type.
std::string Normalized(Builtin eType, std::string_view sText);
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

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_DATATYPES_H_
