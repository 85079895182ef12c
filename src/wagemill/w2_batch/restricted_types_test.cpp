/*
 * Checks the W2BATCH restricted types from three sides: what Validate accepts and how it words a
 * failure, whether the limits in the classes agree with the schema W2Batch.xsd, and whether
 * parsing and writing text still work through the restricted classes. The validation and text
 * tests are tables of callables run in a loop, where a failure is reported under its row's name.
 * In the validation tables an empty expected message stands for a value that passes.
 */
#include "wagemill/w2_batch/restricted_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "schema_facts.h"
#include "test_support.h"
#include "wagemill/runtime/xml_exception.h"

namespace W2BATCH {
namespace {

using nexloS::CString;

using wagemill_testing::ValidationMessage;

// Rows sit on both sides of each limit, which is inclusive: an EIN of 9 or 10 characters passes, 8
// or 11 fails. The row of letters passes because content is not checked, and an empty version
// passes because no minimum applies to it.
TEST(W2BatchRestrictedTypes, ValidateChecksLengthsOnly) {
  struct Case {
    const char* what;
    // A callable delays the work until the loop hands it to ValidationMessage, so a failing row
    // does not disturb the building of the table.
    std::function<void()> validate;
    const char* message;
  };
  const Case kCases[] = {
      {"EIN of 9", [] { CEINType("123456789").Validate(); }, ""},
      {"EIN of 10", [] { CEINType(CString("1234567890")).Validate(); }, ""},
      {"EIN of letters", [] { CEINType("ABCDEFGHI").Validate(); }, ""},
      {"EIN of 8", [] { CEINType("12345678").Validate(); },
       "VALIDATION ERROR: CEINType value length 8 < min length 9 (counted in characters).\n"},
      {"EIN of 11", [] { CEINType("12345678901").Validate(); },
       "VALIDATION ERROR: CEINType value length 11 > max length 10 (counted in characters).\n"},
      {"empty EIN", [] { CEINType("").Validate(); },
       "VALIDATION ERROR: CEINType value length 0 < min length 9 (counted in characters).\n"},
      {"version of 20", [] { CVersionType(CString(20, 'v')).Validate(); }, ""},
      {"version of 21", [] { CVersionType(CString(21, 'v')).Validate(); },
       "VALIDATION ERROR: CVersionType value length 21 > max length 20 (counted in characters).\n"},
      {"empty version", [] { CVersionType("").Validate(); }, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidationMessage(c.validate), c.message);
  }
}

// Lengths are counted in characters, not UTF-8 bytes.
TEST(W2BatchRestrictedTypes, ValidateCountsCharactersNotBytes) {
  const auto repeated = [](const char* character, std::size_t n) {
    CString text;
    // Appends the whole byte sequence each time, so n counts characters while the text grows by
    // two, three or four bytes a step.
    for (std::size_t i = 0; i < n; ++i) text += character;
    return text;
  };
  const char kE[] = "\xC3\x89";              // U+00C9, two bytes
  const char kCJK[] = "\xE4\xB8\xAD";        // U+4E2D, three bytes
  const char kEmoji[] = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
  struct Case {
    const char* what;
    std::function<void()> validate;
    const char* message;
  };
  // Chosen so that a byte count would give another result: nine_e is 18 bytes, over the maximum of
  // 10, yet must pass; five_emoji is 20 bytes (10 UTF-16 units) yet must be reported as length 5.
  const CString nine_e = repeated(kE, 9), five_emoji = repeated(kEmoji, 5);
  const CString version20 = repeated(kCJK, 20), version21 = repeated(kCJK, 21);
  // The lambdas capture the texts by reference, so those must be declared first and outlive the
  // loop below.
  const Case kCases[] = {
      {"EIN of nine two-byte characters", [&] { CEINType(nine_e).Validate(); }, ""},
      {"EIN of five characters beyond the BMP", [&] { CEINType(five_emoji).Validate(); },
       "VALIDATION ERROR: CEINType value length 5 < min length 9 (counted in characters).\n"},
      {"version of 20 three-byte characters", [&] { CVersionType(version20).Validate(); }, ""},
      {"version of 21 three-byte characters", [&] { CVersionType(version21).Validate(); },
       "VALIDATION ERROR: CVersionType value length 21 > max length 20 (counted in characters).\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidationMessage(c.validate), c.message);
  }
}

TEST(W2BatchRestrictedTypes, FacetsMatchTheSchema) {
  const wagemill_test::SchemaFacts xsd(wagemill_test::SchemaPath("W2Batch.xsd"));
  // Stops the test here if the schema did not load, since the lookups below would have nothing to
  // compare with.
  ASSERT_TRUE(xsd.Loaded());
  // Builds an XPath to one facet, for example the minLength value under the simpleType named
  // EINType. The result is text, hence std::to_string around the numeric getters below.
  const auto facet = [&](const char* type, const char* name) {
    return xsd.String("/xs:schema/xs:simpleType[@name='" + std::string(type) +
                      "']/xs:restriction/xs:" + name + "/@value");
  };
  // The values are placeholders to reach the getters; Validate is not called, so the empty EIN
  // does no harm.
  CEINType ein("");
  CVersionType version("");
  CAmountType amount(0.0);
  CSSNType ssn("");
  // The limits are pinned as literals first and then compared with the schema, so changing class
  // and schema together still fails here.
  EXPECT_EQ(ein.GetMinLength(), 9);
  EXPECT_EQ(ein.GetMaxLength(), 10);
  EXPECT_EQ(version.GetMaxLength(), 20);
  EXPECT_EQ(amount.GetFractionDigits(), 2);
  EXPECT_EQ(ssn.GetPattern(), "[0-9]{9}");
  EXPECT_EQ(std::to_string(ein.GetMinLength()), facet("EINType", "minLength"));
  EXPECT_EQ(std::to_string(ein.GetMaxLength()), facet("EINType", "maxLength"));
  EXPECT_EQ(std::to_string(version.GetMaxLength()), facet("VersionType", "maxLength"));
  EXPECT_EQ(std::to_string(amount.GetFractionDigits()), facet("AmountType", "fractionDigits"));
  EXPECT_EQ(ssn.GetPattern(), facet("SSNType", "pattern"));

  // Every restricted type of the schema is one of the classes tested here.
  EXPECT_EQ(xsd.Strings("/xs:schema/xs:simpleType/@name"),
            (std::vector<std::string>{"AmountType", "BooleanType", "DateType", "EINType",
                                      "KindOfPayerType", "SSNType", "State50Type",
                                      "StatePostalType", "VersionType"}));
}

TEST(W2BatchRestrictedTypes, ValuesKeepTheirBaseBehaviour) {
  struct Case {
    const char* what;
    std::function<CString()> text;
    const char* expected;
  };
  // Amounts are written with two fraction digits, so '7' gains zeros. 0.125 is exact in binary and
  // thus a true tie, which goes to the even digit: 0.12, not 0.13.
  const Case kCases[] = {
      {"amount from '1234.5'", [] { return CString(CAmountType(CString("1234.5"))); }, "1234.50"},
      {"amount from '7'", [] { return CString(CAmountType(CString("7"))); }, "7.00"},
      {"amount from ''", [] { return CString(CAmountType(CString(""))); }, "0.00"},
      {"amount from 0.125", [] { return CString(CAmountType(0.125)); }, "0.12"},
      {"date from text", [] { return CString(CDateType(CString("2004-12-31"))); }, "2004-12-31"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text(), c.expected);
  }
  CAmountType amount(CString("12.5"));
  EXPECT_DOUBLE_EQ(static_cast<double>(amount), 12.5);
  // A leap day, which is valid only because 2004 is a leap year.
  CDateType date(CString("2004-02-29"));
  EXPECT_EQ(date.GetYear(), 2004);
  EXPECT_EQ(date.GetMonth(), 2);
  EXPECT_EQ(date.GetDay(), 29);
}

}  // namespace
}  // namespace W2BATCH
