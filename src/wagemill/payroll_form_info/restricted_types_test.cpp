#include "wagemill/payroll_form_info/restricted_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "schema_facts.h"
#include "test_support.h"
#include "wagemill/payroll_form_info/constants.h"
#include "wagemill/runtime/xml_exception.h"

namespace PFORMINFO {
namespace {

using nexloS::CString;

// A payroll date is text.
static_assert(std::is_base_of_v<nexloS::CSchemaString, CPayrollDateType>);

// Only W2BATCH::CSSNType has GetPattern().
template <typename T, typename = void>
struct HasPattern : std::false_type {};
// Chosen only when GetPattern() can be called on a T; otherwise the substitution fails quietly and
// the primary template answers false.
template <typename T>
struct HasPattern<T, std::void_t<decltype(std::declval<T&>().GetPattern())>> : std::true_type {};
static_assert(!HasPattern<CSSNType>::value);

using wagemill_testing::ValidationMessage;

TEST(PayrollFormInfoRestrictedTypes, ValidateChecksLengthsOnly) {
  struct Case {
    const char* what;
    std::function<void()> validate;
    const char* message;
  };
  const Case kCases[] = {
      {"gender 'M'", [] { CGenderType("M").Validate(); }, ""},
      {"empty gender", [] { CGenderType("").Validate(); },
       "VALIDATION ERROR: CGenderType value length 0 != length 1 (counted in characters).\n"},
      {"gender 'MF'", [] { CGenderType(CString("MF")).Validate(); },
       "VALIDATION ERROR: CGenderType value length 2 != length 1 (counted in characters).\n"},
      // The same messages as W2BATCH::CEINType, naming the class without its namespace.
      {"EIN of 9", [] { CEINType("123456789").Validate(); }, ""},
      {"EIN of 10", [] { CEINType("1234567890").Validate(); }, ""},
      {"EIN of 8", [] { CEINType("12345678").Validate(); },
       "VALIDATION ERROR: CEINType value length 8 < min length 9 (counted in characters).\n"},
      {"EIN of 11", [] { CEINType("12345678901").Validate(); },
       "VALIDATION ERROR: CEINType value length 11 > max length 10 (counted in characters).\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidationMessage(c.validate), c.message);
  }
}

// The length facets count characters, whatever number of UTF-8 bytes each takes: each kind of
// character at each bound of EINType and GenderType and one past it.
TEST(PayrollFormInfoRestrictedTypes, ValidateCountsCharactersNotBytes) {
  struct Kind {
    const char* what;
    const char* character;
  };
  const Kind kKinds[] = {
      {"ASCII", "7"},
      {"two bytes", "\xC3\x89"},               // U+00C9 LATIN CAPITAL LETTER E WITH ACUTE
      {"three bytes", "\xE4\xB8\xAD"},         // U+4E2D, a CJK ideograph
      {"beyond the BMP", "\xF0\x9F\x98\x80"},  // U+1F600
  };
  struct Count {
    std::size_t n;
    const char* refusal;  // "" when the value is within its facets
  };
  const Count kEIN[] = {{8, "CEINType value length 8 < min length 9"},
                        {9, ""},
                        {10, ""},
                        {11, "CEINType value length 11 > max length 10"}};
  const Count kGender[] = {{1, ""}, {2, "CGenderType value length 2 != length 1"}};
  const auto repeated = [](const char* character, std::size_t n) {
    CString text;
    for (std::size_t i = 0; i < n; ++i) text += character;
    return text;
  };
  const auto expected = [](const char* refusal) {
    return *refusal ? "VALIDATION ERROR: " + std::string(refusal) + " (counted in characters).\n"
                    : std::string();
  };
  for (const Kind& kind : kKinds) {
    for (const Count& c : kEIN) {
      SCOPED_TRACE(std::string(kind.what) + ", EIN of " + std::to_string(c.n));
      CEINType ein(repeated(kind.character, c.n));
      EXPECT_EQ(ValidationMessage([&] { ein.Validate(); }), expected(c.refusal));
    }
    for (const Count& c : kGender) {
      SCOPED_TRACE(std::string(kind.what) + ", gender of " + std::to_string(c.n));
      CGenderType gender(repeated(kind.character, c.n));
      EXPECT_EQ(ValidationMessage([&] { gender.Validate(); }), expected(c.refusal));
    }
  }
}

// Text that is not UTF-8 is never shorter than its well-formed characters: a byte out of place
// counts as one character, so it cannot slip under a maximum or make up a minimum unseen.
TEST(PayrollFormInfoRestrictedTypes, ValidateCountsStrayBytesAsCharacters) {
  struct Case {
    const char* what;
    CString text;
    const char* message;
  };
  const Case kCases[] = {
      {"eleven lone continuation bytes", CString(11, '\x80'),
       "VALIDATION ERROR: CEINType value length 11 > max length 10 (counted in characters).\n"},
      {"a lead byte cut short before eight digits", CString("\xE4\xB8") + "12345678", ""},
      {"a lead byte followed by too many continuations", "\xC3\x89\x89" + CString(6, '1'),
       "VALIDATION ERROR: CEINType value length 8 < min length 9 (counted in characters).\n"},
      {"a four-byte lead with two continuations, then digits", "\xF0\x9F\x98" + CString(7, '1'),
       "VALIDATION ERROR: CEINType value length 8 < min length 9 (counted in characters).\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CEINType ein(c.text);
    EXPECT_EQ(ValidationMessage([&] { ein.Validate(); }), c.message);
  }
}

TEST(PayrollFormInfoRestrictedTypes, FacetsAndNamesMatchTheSchema) {
  const wagemill_test::SchemaFacts xsd(wagemill_test::SchemaPath("PayrollFormInfo.xsd"));
  // Every lookup below reads the loaded schema, so the test stops here without it.
  ASSERT_TRUE(xsd.Loaded());
  EXPECT_EQ(xsd.String("/xs:schema/@targetNamespace"), kNamespaceURI);
  EXPECT_STREQ(kNamespaceURI, "http://www.wagemill.com/PayrollFormInfo/2004");
  EXPECT_STREQ(kRootElementName, "PayrollFormInfo");
  // Gives a facet's value as text, so numbers go through std::to_string before comparison. For
  // EINType and minLength the path ends in
  // xs:simpleType[@name='EINType']/xs:restriction/xs:minLength/@value.
  const auto facet = [&](const char* type, const char* name) {
    return xsd.String("/xs:schema/xs:simpleType[@name='" + std::string(type) +
                      "']/xs:restriction/xs:" + name + "/@value");
  };
  CGenderType gender("M");
  // An EIN this short would fail Validate(), but only its limits are read here.
  CEINType ein("");
  CAmountType amount(0.0);
  EXPECT_EQ(gender.GetLength(), 1);
  EXPECT_EQ(ein.GetMinLength(), 9);
  EXPECT_EQ(ein.GetMaxLength(), 10);
  EXPECT_EQ(amount.GetFractionDigits(), 2);
  EXPECT_EQ(std::to_string(gender.GetLength()), facet("GenderType", "length"));
  EXPECT_EQ(std::to_string(ein.GetMinLength()), facet("EINType", "minLength"));
  EXPECT_EQ(std::to_string(ein.GetMaxLength()), facet("EINType", "maxLength"));
  EXPECT_EQ(std::to_string(amount.GetFractionDigits()), facet("AmountType", "fractionDigits"));
  // PFORMINFO::CSSNType has no pattern, unlike its W2BATCH namesake.
  EXPECT_EQ(facet("SSNType", "pattern"), "");
  // The whole list is compared, so a simple type added to the schema or dropped from it fails
  // here.
  EXPECT_EQ(xsd.Strings("/xs:schema/xs:simpleType/@name"),
            (std::vector<std::string>{"AmountType", "BooleanType", "DepositorType", "EINType",
                                      "EmployeeTypeType", "GenderType", "OverpaymentPreferenceType",
                                      "PayrollDateType", "SSNType", "State50Type"}));
  EXPECT_EQ(wagemill_test::SchemaErrors(wagemill_test::SchemaPath("PayrollFormInfo.xsd")), "");
}

TEST(PayrollFormInfoRestrictedTypes, ValuesKeepTheirBaseBehaviour) {
  struct Case {
    const char* what;
    std::function<CString()> text;
    const char* expected;
  };
  // 0.125 is exact in binary and lies halfway between two cents; the expected text is the even
  // one, 0.12, not 0.13.
  const Case kCases[] = {
      {"amount from '1234.5'", [] { return CString(CAmountType(CString("1234.5"))); }, "1234.50"},
      {"amount from 0.125", [] { return CString(CAmountType(0.125)); }, "0.12"},
      {"amount from ''", [] { return CString(CAmountType(CString(""))); }, "0.00"},
      // A payroll date is text, not read as a date.
      {"payroll date", [] { return CString(CPayrollDateType("2004-13-45")); }, "2004-13-45"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text(), c.expected);
  }
}

}  // namespace
}  // namespace PFORMINFO
