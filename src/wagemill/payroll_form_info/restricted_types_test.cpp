/*
 * Checks the length rules, schema facets and text conversion of the restricted value types in
 * PFORMINFO. Two compile-time assertions fix what a payroll date derives from and that CSSNType
 * offers no pattern. The three tests then run tables of small lambdas, or read PayrollFormInfo.xsd
 * and compare it with what the classes report.
 */
#include "wagemill/payroll_form_info/restricted_types.h"

#include <gtest/gtest.h>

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

// Gender has one exact length and EIN a range, so the EIN rows sit on both limits (9 and 10) and
// just outside them (8 and 11). An empty message marks a value that passes.
TEST(PayrollFormInfoRestrictedTypes, ValidateChecksLengthsOnly) {
  struct Case {
    const char* what;
    std::function<void()> validate;
    const char* message;
  };
  const Case kCases[] = {
      {"gender 'M'", [] { CGenderType("M").Validate(); }, ""},
      {"empty gender", [] { CGenderType("").Validate(); },
       "VALIDATION ERROR: CGenderType value length 0 != length 1.\n"},
      {"gender 'MF'", [] { CGenderType(CString("MF")).Validate(); },
       "VALIDATION ERROR: CGenderType value length 2 != length 1.\n"},
      // The same messages as W2BATCH::CEINType, naming the class without its namespace.
      {"EIN of 9", [] { CEINType("123456789").Validate(); }, ""},
      {"EIN of 10", [] { CEINType("1234567890").Validate(); }, ""},
      {"EIN of 8", [] { CEINType("12345678").Validate(); },
       "VALIDATION ERROR: CEINType value length 8 < min length 9.\n"},
      {"EIN of 11", [] { CEINType("12345678901").Validate(); },
       "VALIDATION ERROR: CEINType value length 11 > max length 10.\n"},
  };
  for (const Case& c : kCases) {
    // The lambda runs after this, so a failure is reported with its row's name.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidationMessage(c.validate), c.message);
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
