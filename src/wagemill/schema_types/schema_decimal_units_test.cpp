// Exact reading and writing of decimals in integer minor units.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "wagemill/schema_types/schema_decimal.h"

namespace nexloS {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A decimal of a given double and count, set the way a restricted amount type sets its count.
class DecimalOf : public CSchemaDecimal {
 public:
  DecimalOf(double value, int digits) : CSchemaDecimal(value) { m_nFractionDigits = digits; }
};

enum class Outcome { kUnits, kNotExact, kBeyond };

// What GetMinorUnits gives: the units, or which refusal, with its message in *what.
Outcome MinorUnits(const CSchemaDecimal& value, int digits, std::int64_t* units,
                   std::string* what = nullptr) {
  try {
    *units = value.GetMinorUnits(digits);
    return Outcome::kUnits;
  } catch (const std::out_of_range& e) {
    if (what) *what = e.what();
    return Outcome::kBeyond;
  } catch (const std::invalid_argument& e) {
    if (what) *what = e.what();
    return Outcome::kNotExact;
  }
}

TEST(SchemaDecimalMinorUnits, ReadsTheTextExactlyOrRefuses) {
  struct Case {
    const char* text;
    int digits;
    Outcome outcome;
    std::int64_t units;
  };
  const Outcome kUnits = Outcome::kUnits, kNotExact = Outcome::kNotExact,
                kBeyond = Outcome::kBeyond;
  const Case kCases[] = {
      {"2.67", 2, kUnits, 267},
      {"2.670", 2, kUnits, 267},  // zeros that end the fraction need no unit
      {"2.675", 2, kNotExact, 0},
      {"2.675", 3, kUnits, 2675},
      {"-0.05", 2, kUnits, -5},
      {"+1.5", 2, kUnits, 150},
      {"0012.3400", 2, kUnits, 1234},
      {".5", 2, kUnits, 50},
      {"5.", 2, kUnits, 500},
      {"7", 0, kUnits, 7},
      {"7.000", 0, kUnits, 7},
      {"7.5", 0, kNotExact, 0},
      {"0.10000000000000000000000000000", 2, kUnits, 10},
      {"0.000000000000000001", 18, kUnits, 1},
      {"1", 18, kUnits, 1000000000000000000},
      {"10", 18, kBeyond, 0},
      // White space as the text constructor skips it before the number, and the same after.
      {" \t\n\r12.50 \r\n", 2, kUnits, 1250},
      {"\v\f3", 2, kUnits, 300},
      // Negative zero is zero.
      {"-0.00", 2, kUnits, 0},
      {"-0", 2, kUnits, 0},
      // The ends of the 64-bit range, and one past each.
      {"92233720368547758.07", 2, kUnits, kMax},
      {"92233720368547758.08", 2, kBeyond, 0},
      {"-92233720368547758.08", 2, kUnits, kMin},
      {"-92233720368547758.09", 2, kBeyond, 0},
      {"9223372036854775807", 0, kUnits, kMax},
      {"9223372036854775808", 0, kBeyond, 0},
      {"-9223372036854775808", 0, kUnits, kMin},
      {"-9.223372036854775808", 18, kUnits, kMin},
      {"18446744073709551616", 0, kBeyond, 0},  // 2^64: more digits than 64 bits hold
      {"123456789012345678901234567890.5", 2, kBeyond, 0},
      // Too many fraction digits is told before the size.
      {"123456789012345678901234567890.555", 2, kNotExact, 0},
      // Not the lexical form of xs:decimal, though the double reading takes some of them.
      {"1.5E2", 2, kNotExact, 0},
      {"1e2", 2, kNotExact, 0},
      {"12.50USD", 2, kNotExact, 0},
      {"1,234.56", 2, kNotExact, 0},
      {"1 2", 2, kNotExact, 0},
      {"0x1A", 2, kNotExact, 0},
      {"", 2, kNotExact, 0},
      {"   ", 2, kNotExact, 0},
      {"-", 2, kNotExact, 0},
      {".", 2, kNotExact, 0},
      {"--5", 2, kNotExact, 0},
      {"+-5", 2, kNotExact, 0},
      {"INF", 2, kNotExact, 0},
      {"NaN", 2, kNotExact, 0},
      {"$5", 2, kNotExact, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "' in units of " + std::to_string(c.digits));
    std::int64_t units = -1;
    for (const int count : {-1, 2}) {  // the count only shapes the text written
      EXPECT_EQ(MinorUnits(CSchemaDecimal(CString(c.text), count), c.digits, &units), c.outcome);
      if (c.outcome == Outcome::kUnits) {
        EXPECT_EQ(units, c.units);
      }
    }
  }
}

TEST(SchemaDecimalMinorUnits, RefusalsSayWhy) {
  struct Case {
    const char* text;
    const char* what;
  };
  const Case kCases[] = {
      {"2.675", "CSchemaDecimal::GetMinorUnits: 2.675 has 3 fraction digits; units of 0.01 hold 2"},
      {"92233720368547758.08",
       "CSchemaDecimal::GetMinorUnits: 92233720368547758.08 in units of 0.01 lies beyond 64 bits"},
      {"1.5E2",
       "CSchemaDecimal::GetMinorUnits: the text '1.5E2' is no xs:decimal: it has an exponent"},
      {"12.50USD",
       "CSchemaDecimal::GetMinorUnits: the text '12.50USD' is no xs:decimal: something follows "
       "the number"},
      {"1,234.50",
       "CSchemaDecimal::GetMinorUnits: the text '1,234.50' is no xs:decimal: something follows "
       "the number"},
      {"", "CSchemaDecimal::GetMinorUnits: the text '' is no xs:decimal: no digits"},
      {" $ ", "CSchemaDecimal::GetMinorUnits: the text ' $ ' is no xs:decimal: no digits"},
      // Twelve bytes are named in full, a longer text is cut there, and a character the cut
      // would split goes with it.
      {"1,234,567.89",
       "CSchemaDecimal::GetMinorUnits: the text '1,234,567.89' is no xs:decimal: something "
       "follows the number"},
      {"1,234,567.890",
       "CSchemaDecimal::GetMinorUnits: the text '1,234,567.89...' is no xs:decimal: something "
       "follows the number"},
      {"12345678901\xC3\x89",
       "CSchemaDecimal::GetMinorUnits: the text '12345678901...' is no xs:decimal: something "
       "follows the number"},
      {"1234567890\xC3\x89x",
       "CSchemaDecimal::GetMinorUnits: the text '1234567890\xC3\x89...' is no xs:decimal: "
       "something follows the number"},
      {"1234567890\xE2\x82\xAC",
       "CSchemaDecimal::GetMinorUnits: the text '1234567890...' is no xs:decimal: something "
       "follows the number"},
      {"99999999999999999999999",
       "CSchemaDecimal::GetMinorUnits: the text in units of 0.01 lies beyond 64 bits"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::int64_t units = 0;
    std::string what;
    EXPECT_NE(MinorUnits(CSchemaDecimal(CString(c.text)), 2, &units, &what), Outcome::kUnits);
    EXPECT_EQ(what, c.what);
  }
  // Made from a double, the decimal names the text it writes.
  std::int64_t units = 0;
  std::string what;
  EXPECT_EQ(MinorUnits(CSchemaDecimal(std::numeric_limits<double>::infinity()), 2, &units, &what),
            Outcome::kNotExact);
  EXPECT_EQ(what, "CSchemaDecimal::GetMinorUnits: the text 'INF' is no xs:decimal: no digits");
  // A count of digits that no int64 unit has.
  for (const int digits : {-1, 19, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(digits);
    EXPECT_THROW(CSchemaDecimal(CString("1")).GetMinorUnits(digits), std::invalid_argument);
    EXPECT_THROW(CSchemaDecimal::FromMinorUnits(1, digits), std::invalid_argument);
  }
}

TEST(SchemaDecimalMinorUnits, WritesExactlyThatManyFractionDigits) {
  struct Case {
    std::int64_t units;
    int digits;
    const char* text;
    double value;
  };
  const Case kCases[] = {
      {267, 2, "2.67", 2.67},
      {-5, 2, "-0.05", -0.05},
      {0, 2, "0.00", 0.0},
      {100, 2, "1.00", 1.0},
      {1050, 3, "1.050", 1.05},
      {5, 0, "5", 5.0},
      {-5, 0, "-5", -5.0},
      {kMax, 2, "92233720368547758.07", 92233720368547758.07},
      {kMin, 2, "-92233720368547758.08", -92233720368547758.08},
      {kMax, 0, "9223372036854775807", 9223372036854775807.0},
      {1, 18, "0.000000000000000001", 1e-18},
      {kMin, 18, "-9.223372036854775808", -9.223372036854775808},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const CSchemaDecimal decimal = CSchemaDecimal::FromMinorUnits(c.units, c.digits);
    EXPECT_EQ(CString(decimal), c.text);
    // The double is the one nearest to the value, as reading the text gives it.
    EXPECT_EQ(static_cast<double>(decimal), c.value);
    EXPECT_EQ(decimal.GetMinorUnits(c.digits), c.units);
    // A copy and an assigned decimal keep the digits.
    CSchemaDecimal assigned(1.0);
    assigned = decimal;
    EXPECT_EQ(CString(CSchemaDecimal(decimal)), c.text);
    EXPECT_EQ(CString(assigned), c.text);
  }
  // A zero is written without a sign, negative zero read from a text with it.
  EXPECT_FALSE(std::signbit(static_cast<double>(CSchemaDecimal::FromMinorUnits(0, 2))));
  EXPECT_EQ(CString(CSchemaDecimal(CString("-0.00"), 2)), "-0.00");
  EXPECT_EQ(CSchemaDecimal(CString("-0.00"), 2).GetMinorUnits(2), 0);
}

// A decimal text read and written with as many fraction digits as it has keeps every digit,
// even where a double holds fewer; texts in other forms are written as they were before.
TEST(SchemaDecimalMinorUnits, ReadTextIsWrittenBackExactly) {
  struct Case {
    const char* text;
    int count;
    const char* written;
  };
  const Case kCases[] = {
      {"92233720368547758.07", 2, "92233720368547758.07"},
      {"-92233720368547758.08", 2, "-92233720368547758.08"},
      {"12345678901234567.89", 2, "12345678901234567.89"},
      {"18446744073709551.615", 3, "18446744073709551.615"},
      {"123456789012.345678", -1, "123456789012.345678"},
      {"0.01", 2, "0.01"},
      {"-0.00", 2, "-0.00"},
      // The count still fixes how many digits are shown.
      {" +2.5 ", 2, "2.50"},
      {"2.670", 2, "2.67"},
      {"7", -1, "7.000000"},
      {"1234.6", 0, "1235"},
      // More digits than shown, or no xs:decimal: through the double, as always.
      {"2.675", 2, "2.67"},
      {"12.345", 2, "12.35"},
      {"1.5E2", 2, "150.00"},
      {"12.50USD", 2, "12.50"},
      {"0.1234565", -1, "0.123456"},
      // Digits beyond what fits in 64 bits, and a text that would not fit in 31 characters.
      {"123456789012345678901234.5", 2, "123456789012345685803008.00"},
      {"1.5", 29, "1.50000000000000000000000000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CString(CSchemaDecimal(CString(c.text), c.count)), c.written);
  }
}

// For the amounts a double holds to the cent, the exact writing gives the text the double
// gives, and units, text and units again go round unchanged.
TEST(SchemaDecimalMinorUnits, AgreesWithTheDoubleWhereTheDoubleIsExactEnough) {
  std::mt19937_64 random(20240519);
  std::uniform_int_distribution<std::int64_t> cents(-100000000000000, 100000000000000);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t units = cents(random);
    const CString text = CSchemaDecimal::FromMinorUnits(units, 2);
    SCOPED_TRACE(text);
    const CSchemaDecimal read(text, 2);
    EXPECT_EQ(CString(read), text);
    EXPECT_EQ(CString(DecimalOf(static_cast<double>(read), 2)), text);
    EXPECT_EQ(read.GetMinorUnits(2), units);
  }
}

TEST(SchemaDecimalMinorUnits, AMillionTenthsSumExactly) {
  const CSchemaDecimal tenth(CString("0.10"), 2);
  double sum = 0;
  std::int64_t units = 0;
  for (int i = 0; i < 1000000; ++i) {
    sum += static_cast<double>(tenth);
    units += tenth.GetMinorUnits(2);
  }
  // The double sum drifts into the sixth fraction digit; the count of cents does not.
  EXPECT_EQ(CString(CSchemaDecimal(sum)), "100000.000001");
  EXPECT_EQ(units, 10000000);
  EXPECT_EQ(CString(CSchemaDecimal::FromMinorUnits(units, 2)), "100000.00");
}

// A decimal made from a double counts the text it writes: 2.675 with two digits writes '2.67'.
TEST(SchemaDecimalMinorUnits, ADoubleCountsAsTheTextItWrites) {
  std::int64_t units = 0;
  EXPECT_EQ(DecimalOf(2.675, 2).GetMinorUnits(2), 267);
  EXPECT_EQ(DecimalOf(-0.004, 2).GetMinorUnits(2), 0);
  EXPECT_EQ(CSchemaDecimal(2.675).GetMinorUnits(3), 2675);  // '2.675000'
  EXPECT_EQ(MinorUnits(CSchemaDecimal(2.675), 2, &units), Outcome::kNotExact);
  EXPECT_EQ(CSchemaDecimal().GetMinorUnits(2), 0);
  EXPECT_EQ(MinorUnits(DecimalOf(1e300, 2), 2, &units), Outcome::kNotExact);  // '1E+300'
  EXPECT_EQ(MinorUnits(DecimalOf(1e30, 2), 2, &units), Outcome::kBeyond);
  EXPECT_EQ(MinorUnits(DecimalOf(std::numeric_limits<double>::quiet_NaN(), 2), 2, &units),
            Outcome::kNotExact);
}

// A derived class that sets the double after reading a text is written and counted as the
// double it set, not as the text it replaced.
class Adjusted : public CSchemaDecimal {
 public:
  Adjusted(const CString& text, double value) : CSchemaDecimal(text, 2) { m_dValue = value; }
};

TEST(SchemaDecimalMinorUnits, ADoubleSetByADerivedClassWins) {
  EXPECT_EQ(CString(Adjusted("2.50", 5.0)), "5.00");
  EXPECT_EQ(Adjusted("2.50", 5.0).GetMinorUnits(2), 500);
  EXPECT_EQ(CString(Adjusted("-0.00", 0.0)), "0.00");  // the sign of zero counts
  EXPECT_EQ(CString(Adjusted("92233720368547758.07", 92233720368547758.07)),
            "92233720368547758.07");
}

}  // namespace
}  // namespace nexloS
