/*
 * Checks the string, boolean and integer value types by reading text, comparing the value and
 * writing it back. The integer part is driven by one table: each row goes through ExpectReads once
 * for each of the eight classes, with the column that belongs to that class. The rows sit around
 * the limits of each width, where saturation and the dropping of high bits change the result.
 * Separate tests cover construction from numbers, the 32-bit width of the int classes, and
 * copying.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "wagemill/schema_types/schema_integers.h"
#include "wagemill/schema_types/schema_string.h"

namespace nexloS {
namespace {

using std::int64_t;
using std::uint64_t;

TEST(SchemaString, KeepsTheTextVerbatim) {
  // The text with an embedded NUL is given its length of 10, since a std::string built from the
  // bare literal would end after "nul".
  const std::string kTexts[] = {"",
                                " padded \t",
                                "\r\nline\nbreaks\r\n",
                                "&amp;<x/>",
                                std::string("nul\0inside", 10),
                                "\xC3\xA4\xE2\x82\xAC"};
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CString(CSchemaString(text)), text);
    // A char pointer carries no length, so this constructor is expected to stop at the first NUL.
    // Where the text has none, find returns npos and substr yields the whole string.
    EXPECT_EQ(CString(CSchemaString(text.c_str())), text.substr(0, text.find('\0')));
  }
  EXPECT_EQ(CString(CSchemaString()), "");
  // A null pointer counts as empty text.
  EXPECT_EQ(CString(CSchemaString(static_cast<const char*>(nullptr))), "");
}

TEST(SchemaString, CopiesAreIndependent) {
  CSchemaString a("first");
  CSchemaString b(a);
  // Assigning to a after the copy was made shows that b keeps its own text.
  a = CSchemaString("second");
  EXPECT_EQ(CString(a), "second");
  EXPECT_EQ(CString(b), "first");
}

TEST(SchemaBoolean, OnlyTrueAndOneReadAsTrue) {
  struct Case {
    const char* text;
    bool value;
  };
  // The match is exact: case counts, blanks around the word are not trimmed, and "01" is not taken
  // as the number 1.
  const Case kCases[] = {{"true", true},   {"1", true},      {"false", false}, {"0", false},
                         {"", false},      {"TRUE", false},  {"True", false},  {" true", false},
                         {"true ", false}, {"yes", false},   {"01", false},    {"1 ", false},
                         {"truex", false}, {"\ttrue", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CSchemaBoolean b{CString(c.text)};
    EXPECT_EQ(static_cast<bool>(b), c.value);
    // Written back in canonical form, so "1" comes back as "true".
    EXPECT_EQ(CString(b), c.value ? "true" : "false");
  }
  EXPECT_EQ(CString(CSchemaBoolean()), "false");
  EXPECT_EQ(CString(CSchemaBoolean(true)), "true");
}

// One row per text, read by every integer class.
struct IntegerCase {
  const char* text;
  // The narrow columns are int and not char types, so a failure prints numbers, and std::to_string
  // produces the expected text directly.
  int byte_value;    // CSchemaByte
  int ubyte_value;   // CSchemaUnsignedByte
  int short_value;   // CSchemaShort
  int ushort_value;  // CSchemaUnsignedShort
  int64_t int_value;
  uint64_t uint_value;
  int64_t long_value;
  uint64_t ulong_value;
};

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
// A negative number -n wraps to kU64Max - (n - 1) in 64 bits, which is how the rows below write
// it: "-3" is kU64Max - 2.
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Small classes keep the low bits of the 32-bit result: 70000 gives 70000 - 65536 = 4464 in 16
// bits and 112 in 8. Text at or below -2147483648 gives 0 in them, because the low 16 bits of that
// minimum are all zero. Only one sign is accepted, so "+-5" has no digits where they are expected
// and reads as 0.
const IntegerCase kIntegerCases[] = {
    {"0", 0, 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0, 0},
    {" \t\n\v\f\r", 0, 0, 0, 0, 0, 0, 0, 0},
    {"abc", 0, 0, 0, 0, 0, 0, 0, 0},
    {"-", 0, 0, 0, 0, 0, 0, 0, 0},
    {"+", 0, 0, 0, 0, 0, 0, 0, 0},
    {"+-5", 0, 0, 0, 0, 0, 0, 0, 0},
    {"- 5", 0, 0, 0, 0, 0, 0, 0, 0},
    {"0x1A", 0, 0, 0, 0, 0, 0, 0, 0},
    {" 42abc", 42, 42, 42, 42, 42, 42, 42, 42},
    {"+7", 7, 7, 7, 7, 7, 7, 7, 7},
    {"007", 7, 7, 7, 7, 7, 7, 7, 7},
    {"12.9", 12, 12, 12, 12, 12, 12, 12, 12},
    {"1e3", 1, 1, 1, 1, 1, 1, 1, 1},
    {"\t\n\v\f\r-3x", -3, 253, -3, 65533, -3, 4294967293u, -3, kU64Max - 2},
    {"-1", -1, 255, -1, 65535, -1, 4294967295u, -1, kU64Max},
    {"127", 127, 127, 127, 127, 127, 127, 127, 127},
    {"200", -56, 200, 200, 200, 200, 200, 200, 200},
    {"300", 44, 44, 300, 300, 300, 300, 300, 300},
    {"-129", 127, 127, -129, 65407, -129, 4294967167u, -129, kU64Max - 128},
    {"40000", 64, 64, -25536, 40000, 40000, 40000, 40000, 40000},
    {"70000", 112, 112, 4464, 4464, 70000, 70000, 70000, 70000},
    {"2147483647", -1, 255, -1, 65535, 2147483647, 2147483647, 2147483647, 2147483647},
    // Beyond 32 bits the narrow classes see the saturated 0x7FFFFFFF. Unsigned int goes on to
    // its own maximum.
    {"2147483648", -1, 255, -1, 65535, 2147483647, 2147483648u, 2147483648, 2147483648u},
    {"3000000000", -1, 255, -1, 65535, 2147483647, 3000000000u, 3000000000, 3000000000u},
    {"4294967295", -1, 255, -1, 65535, 2147483647, 4294967295u, 4294967295, 4294967295u},
    {"4294967296", -1, 255, -1, 65535, 2147483647, 4294967295u, 4294967296, 4294967296u},
    {"99999999999", -1, 255, -1, 65535, 2147483647, 4294967295u, 99999999999, 99999999999u},
    {"-2147483648", 0, 0, 0, 0, -2147483647 - 1, 2147483648u, -2147483648LL, kU64Max - 2147483647u},
    {"-2147483649", 0, 0, 0, 0, -2147483647 - 1, 2147483648u, -2147483649LL, kU64Max - 2147483648u},
    {"9223372036854775807", -1, 255, -1, 65535, 2147483647, 4294967295u, kI64Max,
     9223372036854775807u},
    {"9223372036854775808", -1, 255, -1, 65535, 2147483647, 4294967295u, kI64Max,
     9223372036854775808u},
    {"18446744073709551615", -1, 255, -1, 65535, 2147483647, 4294967295u, kI64Max, kU64Max},
    {"18446744073709551616", -1, 255, -1, 65535, 2147483647, 4294967295u, kI64Max, kU64Max},
    {"999999999999999999999999999999999999999", -1, 255, -1, 65535, 2147483647, 4294967295u,
     kI64Max, kU64Max},
    {"-9223372036854775808", 0, 0, 0, 0, -2147483647 - 1, 2147483648u, kI64Min,
     9223372036854775808u},
    {"-9223372036854775809", 0, 0, 0, 0, -2147483647 - 1, 2147483648u, kI64Min,
     9223372036854775808u},
    {"-999999999999999999999999999999999999999", 0, 0, 0, 0, -2147483647 - 1, 2147483648u, kI64Min,
     9223372036854775808u},
};

// Reads the text, checks the value, and checks that the written text is the value's decimal
// form and reads back as the same value.
template <typename T, typename N, typename Expected>
void ExpectReads(const char* text, Expected expected) {
  // The braces are needed: with parentheses this line would declare a function named value that
  // takes a CString.
  T value{CString(text)};
  // N is the number type the class converts to. The caller names it because the class also
  // converts to CString.
  const N n = static_cast<N>(value);
  // The cast brings both sides to one type, so signedness cannot distort the comparison. The type
  // name tells which class failed, as the trace of the caller shows only the text.
  EXPECT_EQ(static_cast<Expected>(n), expected) << typeid(T).name();
  const CString written(value);
  // The written form is compared with the expected number and not with the input, so " 42abc" must
  // come out as "42".
  EXPECT_EQ(written, std::to_string(expected)) << typeid(T).name();
  EXPECT_EQ(static_cast<Expected>(static_cast<N>(T(written))), expected) << typeid(T).name();
}

TEST(SchemaIntegers, ReadSaturateTruncateAndWriteBack) {
  for (const IntegerCase& c : kIntegerCases) {
    SCOPED_TRACE(c.text);
    // T and N are given, while Expected is deduced from the column: int for the narrow classes, a
    // 64-bit type for the rest.
    ExpectReads<CSchemaByte, char>(c.text, c.byte_value);
    ExpectReads<CSchemaUnsignedByte, unsigned char>(c.text, c.ubyte_value);
    ExpectReads<CSchemaShort, short>(c.text, c.short_value);
    ExpectReads<CSchemaUnsignedShort, unsigned short>(c.text, c.ushort_value);
    ExpectReads<CSchemaInt, long>(c.text, c.int_value);
    ExpectReads<CSchemaUnsignedInt, unsigned long>(c.text, c.uint_value);
    ExpectReads<CSchemaLong, long long>(c.text, c.long_value);
    ExpectReads<CSchemaUnsignedLong, unsigned long long>(c.text, c.ulong_value);
  }
}

// Starts from numbers, not text, so the limits of each type test the writing without the parser.
TEST(SchemaIntegers, WriteFromValues) {
  EXPECT_EQ(CString(CSchemaByte()), "0");
  EXPECT_EQ(CString(CSchemaUnsignedLong()), "0");
  EXPECT_EQ(CString(CSchemaByte(static_cast<char>(-128))), "-128");
  EXPECT_EQ(CString(CSchemaUnsignedByte(255)), "255");
  EXPECT_EQ(CString(CSchemaShort(-32768)), "-32768");
  EXPECT_EQ(CString(CSchemaUnsignedShort(65535)), "65535");
  // The minimum is built by subtraction because 2147483648 does not fit a 32-bit long.
  EXPECT_EQ(CString(CSchemaInt(-2147483647L - 1)), "-2147483648");
  EXPECT_EQ(CString(CSchemaUnsignedInt(4294967295UL)), "4294967295");
  EXPECT_EQ(CString(CSchemaLong(kI64Min)), "-9223372036854775808");
  EXPECT_EQ(CString(CSchemaUnsignedLong(kU64Max)), "18446744073709551615");
}

TEST(SchemaIntegers, IntAndUnsignedIntStayThirtyTwoBitsWide) {
  // Where long has 32 bits, as on 64-bit Windows, these values cannot reach the constructors
  // intact, so the test checks nothing there.
  if (sizeof(long) > 4) {
    // 5000000000 - 4294967296 = 705032704 is what the low 32 bits hold.
    EXPECT_EQ(static_cast<long>(CSchemaInt(5000000000L)), 705032704L);
    EXPECT_EQ(CString(CSchemaInt(5000000000L)), "705032704");
    // Adding 2^32 sets only a bit above the member's width, so 7 is left.
    EXPECT_EQ(static_cast<unsigned long>(CSchemaUnsignedInt(4294967296UL + 7)), 7UL);
  }
}

TEST(SchemaIntegers, CopiesCarryTheValue) {
  CSchemaLong a(CString("-42"));
  CSchemaLong b;
  // b starts at 0, so an assignment that did nothing would show up as 0 in c.
  b = a;
  CSchemaLong c(b);
  EXPECT_EQ(static_cast<long long>(c), -42);
}

}  // namespace
}  // namespace nexloS
