// What every generated restricted type does, whatever its vocabulary, on the golden schema's
// types: how it is built, what Validate() checks and says, and that it keeps its base's value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "test_support.h"
#include "wagemill/golden/golden.h"

namespace GOLDEN {
namespace {

using nexloS::CString;
using wagemill_testing::ValidationMessage;

// Built only from a value; each derives from the value class of its base type, a restriction of
// a restriction from its base's class.
static_assert(!std::is_default_constructible_v<CCodeType>);
static_assert(!std::is_default_constructible_v<CPriceType>);
static_assert(std::is_base_of_v<nexloS::CSchemaString, CCodeType>);
static_assert(std::is_base_of_v<nexloS::CSchemaDecimal, CPriceType>);
static_assert(std::is_base_of_v<nexloS::CSchemaBoolean, CFlagType>);
static_assert(std::is_base_of_v<CPriceType, CWeightType>);
static_assert(std::is_base_of_v<CColourType, CPrimaryColourType>);
// A string literal must not silently become the bool true.
static_assert(!std::is_constructible_v<CFlagType, const char*>);

TEST(GoldenRestrictedTypes, ValidateChecksLengthsOnly) {
  struct Case {
    const char* what;
    std::function<void()> validate;
    const char* message;
  };
  const Case kCases[] = {
      {"code of its length", [] { CCodeType("AB12").Validate(); }, ""},
      {"code too short", [] { CCodeType("AB1").Validate(); },
       "VALIDATION ERROR: CCodeType value length 3 != length 4 (counted in characters).\n"},
      {"code too long", [] { CCodeType(CString("AB123")).Validate(); },
       "VALIDATION ERROR: CCodeType value length 5 != length 4 (counted in characters).\n"},
      {"title at its bounds", [] { CTitleType(CString(40, 't')).Validate(); }, ""},
      {"empty title", [] { CTitleType("").Validate(); },
       "VALIDATION ERROR: CTitleType value length 0 < min length 1 (counted in characters).\n"},
      {"title too long", [] { CTitleType(CString(41, 't')).Validate(); },
       "VALIDATION ERROR: CTitleType value length 41 > max length 40 (counted in characters).\n"},
      {"key off its length", [] { CWithholdingReconciliationAdjustmentKeyType("A").Validate(); },
       "VALIDATION ERROR: CWithholdingReconciliationAdjustmentKeyType value length 1 != length "
       "8 (counted in characters).\n"},
      // Patterns and enumerations are never checked, nor values without length facets.
      {"code off its pattern", [] { CCodeType("zz!!").Validate(); }, ""},
      {"colour", [] { CColourType("anything at all").Validate(); }, ""},
      {"primary colour", [] { CPrimaryColourType("").Validate(); }, ""},
      {"price", [] { CPriceType(1.234).Validate(); }, ""},
      {"flag", [] { CFlagType(CString("maybe")).Validate(); }, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidationMessage(c.validate), c.message);
  }
}

TEST(GoldenRestrictedTypes, ValidateTakesFacetsThroughTheVirtualOperations) {
  struct LongerTitle : CTitleType {
    using CTitleType::CTitleType;
    int GetMaxLength() override { return 50; }
  };
  LongerTitle longer(CString(41, 't'));
  EXPECT_EQ(ValidationMessage([&] { longer.Validate(); }), "");
  LongerTitle too_long(CString(51, 't'));
  EXPECT_EQ(
      ValidationMessage([&] { too_long.Validate(); }),
      "VALIDATION ERROR: CTitleType value length 51 > max length 50 (counted in characters).\n");
  // Validate leaves the value as it was.
  EXPECT_EQ(CString(too_long), CString(51, 't'));
}

TEST(GoldenRestrictedTypes, ValuesKeepTheirBaseBehaviour) {
  struct Case {
    const char* what;
    std::function<CString()> text;
    const char* expected;
  };
  const Case kCases[] = {
      {"price from text", [] { return CString(CPriceType(CString("1234.5"))); }, "1234.50"},
      // A restriction's own fractionDigits wins over its base's.
      {"weight from 1.5", [] { return CString(CWeightType(1.5)); }, "1.5"},
      {"copied price",
       [] {
         CPriceType a(2.5);
         CPriceType b(a);
         return CString(b);
       },
       "2.50"},
      {"assigned price",
       [] {
         CPriceType a(2.5);
         CPriceType b(CString("9"));
         b = a;
         return CString(b);
       },
       "2.50"},
      {"flag from '1'", [] { return CString(CFlagType(CString("1"))); }, "true"},
      {"flag from 'TRUE'", [] { return CString(CFlagType(CString("TRUE"))); }, "false"},
      {"flag from false", [] { return CString(CFlagType(false)); }, "false"},
      {"code held verbatim", [] { return CString(CCodeType(" a-1 ")); }, " a-1 "},
      {"colour from a null pointer",
       [] { return CString(CPrimaryColourType(static_cast<const char*>(nullptr))); }, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text(), c.expected);
  }
}

}  // namespace
}  // namespace GOLDEN
