/*
 * Checks how the day, month, month-day, year-month and duration values read text, write it back,
 * compare and copy. Most tests walk a table whose rows pair an input with the expected fields and
 * the expected written text. A row's text goes through a constructor, then the fields are
 * compared, then the CString conversion. The tables also hold malformed input, which is expected
 * to leave fields at zero or partly filled and not to raise an error. The tests share no state and
 * can run in any order.
 */
#include "wagemill/schema_types/schema_gregorian.h"

#include <gtest/gtest.h>

namespace nexloS {
namespace {

TEST(SchemaGregorian, DefaultsWriteZeroFields) {
  // Zero is outside the calendar range but is still written, padded to the field width.
  EXPECT_EQ(CString(CSchemaDay()), "---00");
  EXPECT_EQ(CString(CSchemaMonth()), "--00--");
  EXPECT_EQ(CString(CSchemaMonthDay()), "--00-00");
  EXPECT_EQ(CString(CSchemaYearMonth()), "0000-00");
  // A duration leaves out zero fields, and the 'T' with them, so only the 'P' remains.
  EXPECT_EQ(CString(CSchemaDuration()), "P");
}

TEST(SchemaGregorian, DayAndMonthScanTheirPatterns) {
  struct Case {
    const char* text;
    int day;    // CSchemaDay
    int month;  // CSchemaMonth
  };
  // A field takes at most two characters, sign included. In "---123" the day reads "12" and drops
  // the 3, while the month starts one character earlier, reads "-1" and gives 255.
  const Case kCases[] = {
      // After '--' the month field may take the third '-' as its sign.
      {"---09", 9, 0},     {"--08--", 0, 8},    {"--05", 0, 5},  {"---5", 5, 251},
      {"---123", 12, 255}, {"---31Z", 31, 253}, {"--- 7", 7, 0}, {"---+7", 7, 0},
      {"----1", 255, 0},   {"--13--", 0, 13},   {"-05", 0, 0},   {"--1", 0, 1},
      {"-- 1--", 0, 1},    {"---", 0, 0},       {"", 0, 0},      {"--+-1", 0, 0},
      {"--x1", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CSchemaDay day{CString(c.text)};
    CSchemaMonth month{CString(c.text)};
    // Fields are compared as unsigned char, so a negative number shows up wrapped: the month of
    // "---5" reads as -5 and appears as 256 - 5 = 251.
    EXPECT_EQ(static_cast<unsigned char>(day), c.day);
    EXPECT_EQ(static_cast<unsigned char>(month), c.month);
  }
  EXPECT_EQ(CString(CSchemaDay(CString("---09"))), "---09");
  EXPECT_EQ(CString(CSchemaMonth(CString("--08--"))), "--08--");
  EXPECT_EQ(CString(CSchemaMonth(CString("--05"))), "--05--");
  // Two digits are the least width when writing, but the most when reading, so 255 is written in
  // full.
  EXPECT_EQ(CString(CSchemaDay(255)), "---255");
}

TEST(SchemaGregorian, MonthDayAndYearMonthScanTheirPatterns) {
  struct Case {
    const char* text;
    int month;
    int day;
    const char* written;
  };
  // Fields fill from left to right and the scan stops at the first mismatch. "--12/25" keeps month
  // 12 and leaves the day at 0, and "12-25" fails before any field is set. The calendar is not
  // consulted, so "--02-30" stays as it is.
  const Case kMonthDays[] = {
      {"--12-25", 12, 25, "--12-25"}, {"--1-5", 1, 5, "--01-05"},
      {"--02-30", 2, 30, "--02-30"},  {"--12", 12, 0, "--12-00"},
      {"--12-", 12, 0, "--12-00"},    {"--12/25", 12, 0, "--12-00"},
      {"12-25", 0, 0, "--00-00"},     {"--12-25Z", 12, 25, "--12-25"},
      {"", 0, 0, "--00-00"},
  };
  for (const Case& c : kMonthDays) {
    SCOPED_TRACE(c.text);
    CSchemaMonthDay md(c.text);
    EXPECT_EQ(md.GetMonth(), c.month);
    EXPECT_EQ(md.GetDay(), c.day);
    EXPECT_EQ(CString(md), c.written);
    EXPECT_EQ(CString(CSchemaMonthDay(CString(c.written))), c.written);
  }
  // The rows reuse Case with other meanings: month holds the year and day holds the month. The
  // year takes up to four characters, sign included, so "12345-01" gives 1234, then meets '5'
  // where '-' is needed and leaves the month at 0.
  const Case kYearMonths[] = {
      {"2004-07", 2004, 7, "2004-07"},
      {"2004-07Z", 2004, 7, "2004-07"},
      {"04-07", 4, 7, "0004-07"},
      {"-001-05", -1, 5, "-001-05"},
      {"12345-01", 1234, 0, "1234-00"},
      {" 99-1", 99, 1, "0099-01"},
      {"", 0, 0, "0000-00"},
      {"x2004-07", 0, 0, "0000-00"},
  };
  for (const Case& c : kYearMonths) {
    SCOPED_TRACE(c.text);
    CSchemaYearMonth ym(c.text);
    EXPECT_EQ(ym.GetYear(), c.month);
    EXPECT_EQ(ym.GetMonth(), c.day);
    EXPECT_EQ(CString(ym), c.written);
    EXPECT_EQ(CString(CSchemaYearMonth(CString(c.written))), c.written);
  }
  EXPECT_EQ(CString(CSchemaMonthDay(2, 30)), "--02-30");
  EXPECT_EQ(CString(CSchemaYearMonth(-999, 12)), "-999-12");
  EXPECT_EQ(CString(CSchemaMonthDay(static_cast<const char*>(nullptr))), "--00-00");
}

TEST(SchemaGregorian, ComparisonsOrderFieldByField) {
  CSchemaMonthDay mar1(3, 1), mar2(3, 2), apr0(4, 0), mar1_again(CString("--03-01"));
  EXPECT_TRUE(mar1 < mar2);
  // The month decides before the day, so day 0 of April still follows March 1.
  EXPECT_TRUE(mar1 < apr0);
  EXPECT_FALSE(mar2 < mar1);
  EXPECT_FALSE(mar1 < mar1_again);
  EXPECT_TRUE(mar1 == mar1_again);
  EXPECT_FALSE(mar1 == mar2);

  // The year compares as a signed number and comes first. If the month decided, 12 against 1 would
  // put these two the other way round.
  CSchemaYearMonth before(-1, 12), zero(0, 1), a(2004, 7), b(2004, 8), a_again(CString("2004-07"));
  EXPECT_TRUE(before < zero);
  EXPECT_FALSE(zero < before);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a == a_again);
  EXPECT_FALSE(a == b);
}

TEST(SchemaDuration, ReadsDesignatedNumbers) {
  struct Case {
    const char* text;
    bool positive;
    short y, mo, d, h, mi, s;
    const char* written;
  };
  // 'M' means months before the 'T' and minutes after it. A number needs a designator to be
  // stored, so the 4 in "PT1H2M3S4" is lost, and a repeated designator overwrites the earlier
  // value. Large numbers saturate at 32 bits and then keep 16: 99999999999 becomes 2147483647,
  // whose low bits are -1.
  const Case kCases[] = {
      {"P1Y2M3DT4H5M6S", true, 1, 2, 3, 4, 5, 6, "P1Y2M3DT4H5M6S"},
      {"-P10D", false, 0, 0, 10, 0, 0, 0, "-P10D"},
      {"PT36H", true, 0, 0, 0, 36, 0, 0, "PT36H"},
      {"PT90M", true, 0, 0, 0, 0, 90, 0, "PT90M"},
      {"PT1.5S", true, 0, 0, 0, 0, 0, 1, "PT1S"},
      {"P0Y", true, 0, 0, 0, 0, 0, 0, "P"},
      {"PT0S", true, 0, 0, 0, 0, 0, 0, "P"},
      {"1Y", true, 0, 0, 0, 0, 0, 0, "P"},
      {"", true, 0, 0, 0, 0, 0, 0, "P"},
      {"-", false, 0, 0, 0, 0, 0, 0, "-P"},
      {"-1Y", false, 0, 0, 0, 0, 0, 0, "-P"},
      {"PT", true, 0, 0, 0, 0, 0, 0, "P"},
      {"P5", true, 0, 0, 0, 0, 0, 0, "P"},
      {"PT1H2M3S4", true, 0, 0, 0, 1, 2, 3, "PT1H2M3S"},
      {"P1M", true, 0, 1, 0, 0, 0, 0, "P1M"},
      {"PT1M", true, 0, 0, 0, 0, 1, 0, "PT1M"},
      {"PT5H30M", true, 0, 0, 0, 5, 30, 0, "PT5H30M"},
      {"P-5D", true, 0, 0, 5, 0, 0, 0, "P5D"},  // the '-' is a designator that sets nothing
      {"P1D2D", true, 0, 0, 2, 0, 0, 0, "P2D"},
      {"P3DT2H1D", true, 0, 0, 3, 2, 0, 0, "P3DT2H"},  // 'D' in time mode sets nothing
      {"P1Y 2M", true, 1, 2, 0, 0, 0, 0, "P1Y2M"},
      {"P1H", true, 0, 0, 0, 0, 0, 0, "P"},
      {"P2.75Y", true, 2, 0, 0, 0, 0, 0, "P2Y"},
      {"P32768D", true, 0, 0, -32768, 0, 0, 0, "P-32768D"},
      {"P65536D", true, 0, 0, 0, 0, 0, 0, "P"},
      {"P99999999999D", true, 0, 0, -1, 0, 0, 0, "P-1D"},
      {"p1D", true, 0, 0, 0, 0, 0, 0, "P"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CSchemaDuration d(c.text);
    EXPECT_EQ(d.GetYear(), c.y);
    EXPECT_EQ(d.GetMonth(), c.mo);
    EXPECT_EQ(d.GetDay(), c.d);
    EXPECT_EQ(d.GetHour(), c.h);
    EXPECT_EQ(d.GetMinue(), c.mi);
    EXPECT_EQ(d.GetSecond(), c.s);
    EXPECT_EQ(CString(d), c.written);
    // Negative fields are written with a sign that reading takes as a designator.
    if (c.y >= 0 && c.mo >= 0 && c.d >= 0 && c.h >= 0 && c.mi >= 0 && c.s >= 0) {
      // "P-1D", for instance, would come back as "P1D", in the same way that the "P-5D" row gives
      // 5.
      EXPECT_EQ(CString(CSchemaDuration(CString(c.written))), c.written);
    }
  }
  // The value has a minus sign, a date part and a time part, so losing one of them in a copy or an
  // assignment changes the written text.
  CSchemaDuration original(CString("-P1DT1S"));
  CSchemaDuration copy(original);
  CSchemaDuration assigned;
  assigned = copy;
  EXPECT_EQ(CString(assigned), "-P1DT1S");
}

}  // namespace
}  // namespace nexloS
