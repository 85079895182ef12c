/*
 * Checks how the date, time and date-time types turn text into a moment and back. The parsing
 * tests walk tables that pair an input with the text expected from it. They convert each input to
 * CString and, for dates and date-times, compare getters with fields cut from that output. Further
 * tests cover the zone flag through copying and assignment, and values built from a COleDateTime
 * with valid, null or invalid status. Each test builds its own values, so the order of the tests
 * does not matter.
 */
#include "wagemill/schema_types/schema_date_time.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace nexloS {
namespace {

// Must stay equal to the text the types write for a value without a calendar form, since the
// tables use it both as the expected output and as the marker of a failed parse.
constexpr char kInvalid[] = "Invalid DateTime";

TEST(SchemaDate, ReadsFixedPositions) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Positions decide each outcome. "10000-01-01" gives year 1000, but positions 5 and 6 hold "-0",
  // so the month is 0 and the date is invalid. "2004-03" ends before the day field, which then
  // reads as 0.
  const Case kCases[] = {
      {"2004-03-15", "2004-03-15"},
      {"2004-3-15", "2004-03-05"},  // positions, not separators: month "3-", day "5"
      {"2004-03-15Z", "2004-03-15"},
      {"2004-03-15+05:00", "2004-03-15"},
      {"2004-03-15T23:59:59", "2004-03-15"},
      {"2000-02-29", "2000-02-29"},
      {"1899-12-30", "1899-12-30"},
      {"1899-12-29", "1899-12-29"},
      {"0100-01-01", "0100-01-01"},
      {"9999-12-31", "9999-12-31"},
      {"2004- 3- 7", "2004-03-07"},
      {" 200-03-07", "0200-03-07"},
      {"2004-02-30", kInvalid},
      {"1900-02-29", kInvalid},
      {"2004-13-01", kInvalid},
      {"2004-00-10", kInvalid},
      {"2004-01-00", kInvalid},
      {"04-03-15", kInvalid},  // year 4
      {"0099-12-31", kInvalid},
      {"10000-01-01", kInvalid},
      {"-001-01-01", kInvalid},  // year 65535 once cut to 16 bits
      {"2004-03", kInvalid},
      {"", kInvalid},
      {"          ", kInvalid},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CSchemaDate date{CString(c.text)};
    EXPECT_EQ(CString(date), c.written);
    const bool valid = CString(c.written) != kInvalid;
    const CString w(c.written);
    // The conditional keeps std::stoi away from the invalid text, where it would throw for lack of
    // digits. It reads base ten, so "0100" gives 100 and "08" gives 8.
    EXPECT_EQ(date.GetYear(), valid ? std::stoi(w.substr(0, 4)) : -1);
    EXPECT_EQ(date.GetMonth(), valid ? std::stoi(w.substr(5, 2)) : -1);
    EXPECT_EQ(date.GetDay(), valid ? std::stoi(w.substr(8, 2)) : -1);
    // The written text is canonical: it reads back unchanged.
    if (valid) {
      EXPECT_EQ(CString(CSchemaDate(w)), w);
    }
  }
}

TEST(SchemaTime, ReadsFixedPositionsToTheSecond) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Unlike a date, a time may have every field zero, so empty text and text without digits are
  // valid midnight. In "1:2:3" positions 3 and 4 hold ":3", which gives minute 0, and position 6
  // is past the end, so only the hour survives.
  const Case kCases[] = {
      {"10:00", "10:00:00"},    {"10:00:00", "10:00:00"}, {"23:59:59.999", "23:59:59"},
      {"00:00:00", "00:00:00"}, {"", "00:00:00"},         {"12:30:45+05:00", "12:30:45"},
      {"1:2:3", "01:00:00"},    {"24:00:00", kInvalid},   {"12:60:00", kInvalid},
      {"12:00:60", kInvalid},   {"-1:00:00", kInvalid},   {"ab:cd:ef", "00:00:00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CSchemaTime time{CString(c.text)};
    EXPECT_EQ(CString(time), c.written);
  }
  CSchemaTime ten{CString("10:00:00")};
  EXPECT_EQ(ten.GetHour(), 10);
  EXPECT_EQ(ten.GetMinute(), 0);
  EXPECT_EQ(ten.GetSecond(), 0);
  // One field out of range invalidates the whole value, so the getter gives -1 and not 25 or a
  // wrapped hour.
  EXPECT_EQ(CSchemaTime(CString("25:00:00")).GetHour(), -1);
}

TEST(SchemaTime, EverySecondReadsBackAsWritten) {
  // The step of 7 samples 12343 times of day; having no common factor with 60, it still reaches
  // every second and minute value.
  for (int s = 0; s < 86400; s += 7) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    // Stops at the first mismatch, so a systematic rounding error does not report thousands of
    // failures.
    ASSERT_EQ(CString(CSchemaTime(CString(text))), text);
  }
}

TEST(SchemaDateTime, ReadsFieldsAndMovesOffsetsToUtc) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Crossing day 0 needs the unfolding step: 1899-12-30T03:00 is 0.125, and subtracting 5/24 gives
  // about -0.0833, stored as -1.9167, which means day -1 at 22:00. The "-05:00" case after it
  // makes the same trip backwards.
  const Case kCases[] = {
      {"", kInvalid},
      {"2004-03-15", "2004-03-15T00:00:00"},
      {"2004-03-15T10:30:00", "2004-03-15T10:30:00"},
      {"2004-03-15T10:30:00Z", "2004-03-15T10:30:00"},
      {"2004-03-15T10:30:00.000Z", "2004-03-15T10:30:00"},  // 24 characters, not longer
      {"2004-03-15T10:30:00.000+05:30", "2004-03-15T05:00:00.000Z"},
      {"2004-03-15T22:00:00.000-03:00", "2004-03-16T01:00:00.000Z"},
      {"2004-03-15T10:30:00.000 05:30", "2004-03-15T10:30:00.000Z"},  // no sign at 23
      {"2004-03-15T10:30:00.000+5:30", "2004-03-15T05:30:00.000Z"},   // integers at 24, 27
      // Offsets after seconds without a three-digit fraction are applied as well.
      {"2004-03-15T10:30:00+05:30", "2004-03-15T05:00:00.000Z"},
      {"2004-03-15T10:30:00-05:00", "2004-03-15T15:30:00.000Z"},
      {"2004-03-15T10:30:00.5+05:30", "2004-03-15T05:00:00.000Z"},
      {"2004-03-15T10:30:00.123456-01:15", "2004-03-15T11:45:00.000Z"},
      {"2004-03-15T10:30:00.+00:00", "2004-03-15T10:30:00.000Z"},
      {"2004-03-15T10:30:00+5:30", "2004-03-15T10:30:00"},  // not +hh:mm, 24 characters
      // A long text with neither 'Z' nor a sign at 23 is marked as UTC unchanged.
      {"2004-03-15T10:30:00.12345", "2004-03-15T10:30:00.000Z"},
      {"2004-03-15T10:30:00.123456Z", "2004-03-15T10:30:00.000Z"},
      {"2004-03-15T10:30:00.0000Z", "2004-03-15T10:30:00.000Z"},
      // Across midnight, year ends and day 0 of the scale.
      {"2004-12-31T23:30:00-01:00", "2005-01-01T00:30:00.000Z"},
      {"2000-03-01T01:00:00+02:00", "2000-02-29T23:00:00.000Z"},
      {"1899-12-30T03:00:00.000+05:00", "1899-12-29T22:00:00.000Z"},
      {"1899-12-29T22:00:00.000-05:00", "1899-12-30T03:00:00.000Z"},
      {"1899-12-29T06:00:00.000+03:00", "1899-12-29T03:00:00.000Z"},
      {"1800-06-15T12:00:00-12:00", "1800-06-16T00:00:00.000Z"},
      {"0100-01-01T00:00:00", "0100-01-01T00:00:00"},
      {"9999-12-31T23:59:59", "9999-12-31T23:59:59"},
      {"9999-12-31T23:00:00.000-05:00", kInvalid},
      {"0100-01-01T02:00:00.000+05:00", kInvalid},
      {"2004-02-30T10:00:00", kInvalid},
      {"2004-03-15T24:00:00", kInvalid},
      {"2004-03-15T10:30:60", kInvalid},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CSchemaDateTime dt{CString(c.text)};
    const CString written(dt);
    EXPECT_EQ(written, c.written);
    // An offset can push a valid moment out of the calendar range, so the expected text decides
    // which getter checks apply.
    if (written != kInvalid) {
      EXPECT_EQ(dt.GetYear(), std::stoi(written.substr(0, 4)));
      EXPECT_EQ(dt.GetHour(), std::stoi(written.substr(11, 2)));
      EXPECT_EQ(dt.GetSecond(), std::stoi(written.substr(17, 2)));
      // The text reads back as the same moment; ".000Z" is 24 characters long, so the zone
      // flag does not survive it.
      EXPECT_EQ(CString(CSchemaDateTime(written)), written.substr(0, 19));
    } else {
      EXPECT_EQ(dt.GetYear(), -1);
      EXPECT_EQ(dt.GetMonth(), -1);
      EXPECT_EQ(dt.GetMinute(), -1);
    }
  }
}

TEST(SchemaDateTime, ZoneFlagOnlyChangesTheText) {
  CSchemaDateTime dt{CString("2004-03-15T10:30:00")};
  dt.ShowZone(true);
  EXPECT_EQ(CString(dt), "2004-03-15T10:30:00.000Z");
  CSchemaDateTime copy(dt);
  EXPECT_EQ(CString(copy), "2004-03-15T10:30:00.000Z");
  dt.ShowZone(false);
  EXPECT_EQ(CString(dt), "2004-03-15T10:30:00");
  // Assignment must replace the flag the copy already holds, which is still true here.
  copy = dt;
  EXPECT_EQ(CString(copy), "2004-03-15T10:30:00");
  EXPECT_EQ(copy.GetHour(), 10);
}

TEST(SchemaDateTypes, DefaultsAndAutomationDates) {
  EXPECT_EQ(CString(CSchemaDate()), "1899-12-30");
  EXPECT_EQ(CString(CSchemaTime()), "00:00:00");
  EXPECT_EQ(CString(CSchemaDateTime()), "1899-12-30T00:00:00");

  const COleDateTime moment(2004, 3, 15, 10, 30, 5);
  EXPECT_EQ(CString(CSchemaDate(moment)), "2004-03-15");
  EXPECT_EQ(CString(CSchemaTime(moment)), "10:30:05");
  EXPECT_EQ(CString(CSchemaDateTime(moment)), "2004-03-15T10:30:05");

  // Starts from a moment with a calendar form, so the empty text and the -1 results can come only
  // from the status.
  COleDateTime null_moment = moment;
  null_moment.SetStatus(COleDateTime::null);
  EXPECT_EQ(CString(CSchemaDate(null_moment)), "");
  EXPECT_EQ(CString(CSchemaTime(null_moment)), "");
  EXPECT_EQ(CString(CSchemaDateTime(null_moment)), "");
  EXPECT_EQ(CSchemaDate(null_moment).GetDay(), -1);
  EXPECT_EQ(CSchemaTime(null_moment).GetHour(), -1);
  EXPECT_EQ(CSchemaDateTime(null_moment).GetSecond(), -1);

  COleDateTime invalid_moment = moment;
  invalid_moment.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(CString(CSchemaTime(invalid_moment)), kInvalid);
  // Valid status but no calendar form.
  EXPECT_EQ(CString(CSchemaDateTime(COleDateTime(3e6))), kInvalid);
  // Ten million days is over 27,000 years, far below year 100; the 3e6 days above land past year
  // 9999.
  EXPECT_EQ(CSchemaDate(COleDateTime(-1e7)).GetYear(), -1);
}

}  // namespace
}  // namespace nexloS
