/*
 * Checks the text conversions of the floating-point schema types in both directions by running
 * tables of literals through their constructors and conversion operators. Reading is checked on
 * the stored value, writing on the finished string, and some values make the round trip from
 * number to text and back. Decimals built from a double with a fixed count exercise the rounding
 * and length limit, while those built from text bring their own digits along. The last test
 * changes the locale of the whole process, so a guard object has to put it back before other tests
 * run.
 */
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "wagemill/schema_types/schema_date_time.h"
#include "wagemill/schema_types/schema_decimal.h"
#include "wagemill/schema_types/schema_integers.h"

namespace nexloS {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A decimal of a given value and count, set the way a restricted amount type sets its count.
class DecimalOf : public CSchemaDecimal {
 public:
  // The count is a protected field, and no base constructor takes a double together with a count,
  // hence the derived class. Starting from a double leaves the exact form unset, so the text comes
  // from rounding the double.
  DecimalOf(double value, int digits) : CSchemaDecimal(value) { m_nFractionDigits = digits; }
};

TEST(SchemaReal, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent mark without digits is not part of the number, so '1e' and '1e+' read 1, whereas
  // '1E2x' has a complete exponent and reads 100 before stopping at the 'x'. A second sign ends
  // the reading before a digit is found, which gives 0.
  const Case kCases[] = {
      {"12.50USD", 12.5},   {"1,234.56", 1}, {"$5", 0},         {"abc", 0},    {"", 0},
      {" \t\n7.25", 7.25},  {"1.5E2", 150},  {"1.5e-2", 0.015}, {"+3", 3},     {"-0.5", -0.5},
      {".5", 0.5},          {"5.", 5},       {"1e", 1},         {"1e+", 1},    {"1E2x", 100},
      {"--5", 0},           {"+-5", 0},      {"-+5", 0},        {".", 0},      {"-", 0},
      {"0x1A", 0},          {"1e400", kInf}, {"-1e400", -kInf}, {"1e-400", 0}, {"INF", kInf},
      {"-infinity", -kInf}, {"1e309", kInf},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<double>(CSchemaDouble(CString(c.text))), c.value);
    EXPECT_EQ(static_cast<double>(CSchemaDecimal(CString(c.text))), c.value);
    EXPECT_EQ(static_cast<float>(CSchemaFloat(CString(c.text))), static_cast<float>(c.value));
  }
  // NaN compares unequal even to itself, so these two cases need isnan and cannot sit in the
  // table.
  EXPECT_TRUE(std::isnan(static_cast<double>(CSchemaDouble(CString("nan")))));
  EXPECT_TRUE(std::isnan(static_cast<float>(CSchemaFloat(CString(" NaN(1)")))));
  // A float is read directly, not rounded twice through a double.
  EXPECT_EQ(static_cast<float>(CSchemaFloat(CString("3.5e38"))),
            std::numeric_limits<float>::infinity());
  // A double could hold 1e-50, but it lies below the smallest float subnormal, about 1.4e-45, and
  // so reads as 0.
  EXPECT_EQ(static_cast<float>(CSchemaFloat(CString("1e-50"))), 0.0f);
  EXPECT_EQ(static_cast<float>(CSchemaFloat(CString("0.1"))), 0.1f);
  // Very long digit strings are read exactly.
  EXPECT_EQ(static_cast<double>(CSchemaDouble(CString("0." + std::string(5000, '0') + "1e5001"))),
            1.0);
}

// The fewest significant digits, at least six, that read back; what six digits hold is written
// as six digits write it.
TEST(SchemaReal, WritesTheFewestDigitsThatReadBack) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation needs a decimal exponent below the number of digits used. 1234567 takes seven
  // digits, so its exponent 6 stays plain; 1000000 is already held by six, so the same exponent
  // gives '1E+06'. The six-digit minimum is also why 5e-324 is written '4.94066E-324'.
  const Case kCases[] = {{0, "0"},
                         {1234567, "1234567"},
                         {1234567.89, "1234567.89"},
                         {0.00001, "1E-05"},
                         {0.0001, "0.0001"},
                         {100000, "100000"},
                         {1000000, "1E+06"},
                         {999999.5, "999999.5"},
                         {123456.4, "123456.4"},
                         {3.1415926, "3.1415926"},
                         {0.1, "0.1"},
                         {1.0 / 3, "0.3333333333333333"},
                         {-2.5, "-2.5"},
                         {0.000123456789, "0.000123456789"},
                         {1e100, "1E+100"},
                         {1.7976931348623157e308, "1.7976931348623157E+308"},
                         {5e-324, "4.94066E-324"},
                         {-1.5e-300, "-1.5E-300"},
                         {kInf, "INF"},
                         {-kInf, "-INF"},
                         {std::numeric_limits<double>::quiet_NaN(), "NaN"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CString(CSchemaDouble(c.value)), c.text);
  }
  EXPECT_EQ(CString(CSchemaFloat()), "0");
  EXPECT_EQ(CString(CSchemaDouble()), "0");
  EXPECT_EQ(CString(CSchemaFloat(CString("0.1"))), "0.1");
  // Six digits would give 1.67772E+07, which reads back as 16777200, so all eight digits are
  // needed.
  EXPECT_EQ(CString(CSchemaFloat(16777216.0f)), "16777216");
  EXPECT_EQ(CString(CSchemaFloat(0.1f)), "0.1");
  EXPECT_EQ(CString(CSchemaFloat(3.4028235e38f)), "3.4028235E+38");
  // Every text written reads back to the value it came from.
  for (double v : {1234567.89, 2.0 / 3, 1e-310, 6.02214076e23, -9007199254740993.0}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(static_cast<double>(CSchemaDouble(CString(CSchemaDouble(v)))), v);
  }
  for (float v : {16777217.0f, 2.0f / 3, 1e-40f, 0.3f}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(static_cast<float>(CSchemaFloat(CString(CSchemaFloat(v)))), v);
  }
}

TEST(SchemaDecimal, WritesTheExactValueCorrectlyRounded) {
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  // The length limit counts the sign and the point. With six fraction digits -1e25 takes 34
  // characters; sign and integer part fill 27, leaving 31 - 27 - 1 = 3 fraction digits. 1e30 fits
  // exactly with no fraction, but the sign makes -1e30 one character too long, so it falls to the
  // exponent form.
  const Case kCases[] = {
      {0, -1, "0.000000"},
      {1234.5, -1, "1234.500000"},
      {1234.5, 2, "1234.50"},
      {1234.6, 0, "1235"},
      {2.675, 2, "2.67"},    // just below the halfway point as a double
      {12.345, 2, "12.35"},  // just above it
      {-0.004, 2, "-0.00"},
      {0.125, 2, "0.12"},  // exact ties go to the even digit
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {0.1, 20, "0.10000000000000000555"},
      {-5, -7, "-5.000000"},  // counts below -1 count as -1
      {999999999999999983222784.0, -1, "999999999999999983222784.000000"},
      // Too long for 31 characters: fewer fraction digits, then the exponent form.
      {1e25, -1, "10000000000000000905969664.0000"},
      {-1e25, -1, "-10000000000000000905969664.000"},
      {1e30, 2, "1000000000000000019884624838656"},
      {-1e30, 2, "-1E+30"},
      {1e31, 2, "9999999999999999635896294965248"},
      {1e32, 2, "1E+32"},
      {1.5e300, 6, "1.5E+300"},
      {0.1, 40, "0.10000000000000000555111512313"},
      {0.1, std::numeric_limits<int>::max(), "0.10000000000000000555111512313"},
      {9.999999999999999e29, 1, "999999999999999879147136483328"},
      {kInf, 2, "INF"},
      {-kInf, -1, "-INF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CString(DecimalOf(c.value, c.digits)), c.text);
  }
}

TEST(SchemaDecimal, TextNeverExceedsThirtyOneCharacters) {
  const int kCounts[] = {-1, 0, 2, 15, 31, 1000};
  // The upper bound keeps the values finite, since 9.87654321 times 10^308 would exceed the
  // largest double. The lower end reaches into the subnormals.
  for (int exponent = -320; exponent <= 307; ++exponent) {
    for (const double sign : {1.0, -1.0}) {
      const double value = sign * 9.87654321 * std::pow(10.0, exponent);
      for (int count : kCounts) {
        SCOPED_TRACE(std::to_string(value) + " count " + std::to_string(count));
        const CString text(DecimalOf(value, count));
        EXPECT_LE(text.size(), 31u);
        // Whatever form was chosen, at least six significant digits read back.
        if (std::fabs(value) >= 1e6) {
          // Below 1e6 a small count may leave too few digits for this tolerance: 9.87654321 with
          // count 0 is written '10'. From 1e6 on, the integer part alone has seven digits.
          EXPECT_NEAR(static_cast<double>(CSchemaDecimal(text)) / value, 1.0, 1e-6);
        }
      }
    }
  }
}

TEST(SchemaDecimal, CountTravelsWithTheValue) {
  EXPECT_EQ(CString(CSchemaDecimal()), "0.000000");
  EXPECT_EQ(CString(CSchemaDecimal(CString("1.5E2"), 2)), "150.00");
  EXPECT_EQ(CString(CSchemaDecimal(CString("12.50USD"), 2)), "12.50");
  CSchemaDecimal amount(CString("7.125"), 2);
  CSchemaDecimal target(3.0);
  target = amount;
  // The text has three fraction digits and two are shown, so its own digits are not used and the
  // double is rounded. 7.125 is exact in binary, a true tie that goes to the even 2. Had the
  // target kept its count of -1, this would be '7.125000'.
  EXPECT_EQ(CString(target), "7.12");
  CSchemaDecimal copy(amount);
  EXPECT_EQ(CString(copy), "7.12");
  EXPECT_EQ(static_cast<double>(copy), 7.125);
}

// Switches the whole process to a locale with a decimal comma and back to "C" afterwards.
class DecimalCommaLocale {
 public:
  // A null result from setlocale means the request failed and the locale is unchanged, which the
  // test uses to skip.
  DecimalCommaLocale() : m_bActive(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
  // Running in the destructor restores the locale on early exits too, both the skip and a failed
  // assertion.
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return m_bActive; }

 private:
  bool m_bActive;
};

TEST(SchemaNumbers, IgnoreTheHostLocale) {
  DecimalCommaLocale locale;
  if (!locale.Active()) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed; run tools/setup.sh (as root) to "
                    "generate it";
  }
  // The locale really is in force: the C library now writes a comma.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
  // An assertion that ends the test, because without a comma locale in force the checks below
  // would pass without proving anything.
  ASSERT_STREQ(buffer, "1,5");

  EXPECT_EQ(static_cast<double>(CSchemaDecimal(CString("12.50"))), 12.5);
  // This text carries its exact digits, 12345 with one after the point, so the output is those
  // digits padded with a zero and not a formatted double.
  EXPECT_EQ(CString(CSchemaDecimal(CString("1234.5"), 2)), "1234.50");
  EXPECT_EQ(CString(CSchemaDecimal(CString("1234.5"))), "1234.500000");
  // Following the host locale would read 3.75 here; the comma must end the number instead.
  EXPECT_EQ(static_cast<double>(CSchemaDouble(CString("3,75"))), 3.0);
  EXPECT_EQ(static_cast<double>(CSchemaDouble(CString("1.5E2"))), 150.0);
  EXPECT_EQ(CString(CSchemaDouble(3.1415926)), "3.1415926");
  EXPECT_EQ(CString(CSchemaDouble(1234567)), "1234567");
  EXPECT_EQ(static_cast<float>(CSchemaFloat(CString("0.25"))), 0.25f);
  EXPECT_EQ(CString(CSchemaFloat(0.25f)), "0.25");
  EXPECT_EQ(CString(CSchemaLong(CString("1234567"))), "1234567");
  EXPECT_EQ(CString(CSchemaDateTime(CString("2004-03-15T10:30:00.000+05:30"))),
            "2004-03-15T05:00:00.000Z");
}

}  // namespace
}  // namespace nexloS
