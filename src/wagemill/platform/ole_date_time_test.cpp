/*
 * Tests the automation date's conversions between day counts and calendar fields, and the status
 * that guards them. One test walks the whole calendar range and another every second of a day;
 * tables cover the limits, rounding and impossible dates. Both signs of the scale are exercised,
 * because below zero the time of day is subtracted from the day.
 */
#include "wagemill/platform/ole_date_time.h"

#include <limits>

#include <gtest/gtest.h>

namespace nexloS {
namespace {

// 1900 is not a leap year, 2000 is.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Month m counts from 1. Written without the day-count arithmetic under test, so that an error
// there cannot hide here.
int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Walks every day from 0100-01-01 to 9999-12-31 with a plain day-by-day calendar and checks
// both conversions against it.
TEST(OleDateTime, EveryDayOfTheRangeConvertsBothWays) {
  long long serial = -657434;  // 0100-01-01
  for (int y = 100; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // serial advances with each day and is not reset between months or years, so one skipped or
      // doubled day shifts all that follow.
      for (int d = 1; d <= DaysIn(y, m); ++d, ++serial) {
        double dt = 0;
        ASSERT_TRUE(COleDateTime::FieldsToValue({y, m, d, 0, 0, 0}, dt)) << y << "-" << m;
        // Exact comparison is sound: at midnight the value is a whole number, which a double holds
        // exactly at this size.
        ASSERT_EQ(dt, static_cast<double>(serial)) << y << "-" << m << "-" << d;
        COleDateTimeFields f;
        ASSERT_TRUE(COleDateTime::ValueToFields(dt, f));
        ASSERT_TRUE(f.nYear == y && f.nMonth == m && f.nDay == d) << y << "-" << m << "-" << d;
      }
    }
  }
  EXPECT_EQ(serial, 2958466);  // one past 9999-12-31
}

TEST(OleDateTime, RangeAndScaleBelowZero) {
  struct Case {
    double value;
    bool ok;
    COleDateTimeFields fields;
  };
  // -1.25 splits into day -1 and 0.25 of a day, 21600 seconds, hence 06:00 on the 29th.
  // -1.99999999 rounds to 86400 seconds, and the carry moves day -1 up to day 0. -657435.0 passes
  // the first rough bound and is refused by the exact day check.
  const Case kCases[] = {
      {0.0, true, {1899, 12, 30, 0, 0, 0}},
      {-1.25, true, {1899, 12, 29, 6, 0, 0}},
      {-0.25, true, {1899, 12, 30, 6, 0, 0}},  // the day is taken towards zero
      {1.5, true, {1899, 12, 31, 12, 0, 0}},
      {36000.0 / 86400.0, true, {1899, 12, 30, 10, 0, 0}},
      {0.4999999999, true, {1899, 12, 30, 12, 0, 0}},  // nearest second
      {0.99999999, true, {1899, 12, 31, 0, 0, 0}},     // 86400 seconds carry into the next day
      {-1.99999999, true, {1899, 12, 30, 0, 0, 0}},
      {-657434.0, true, {100, 1, 1, 0, 0, 0}},
      {-657434.99998, true, {100, 1, 1, 23, 59, 58}},
      {-657435.0, false, {}},
      {2958465.99998, true, {9999, 12, 31, 23, 59, 58}},
      {2958465.999999, false, {}},  // rounds into the year 10000
      {2958466.0, false, {}},
      {1e300, false, {}},
      {-1e300, false, {}},
      {std::numeric_limits<double>::quiet_NaN(), false, {}},
      {std::numeric_limits<double>::infinity(), false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    COleDateTimeFields f;
    ASSERT_EQ(COleDateTime::ValueToFields(c.value, f), c.ok);
    // A refused value has no fields to compare.
    if (!c.ok) continue;
    EXPECT_EQ(f.nYear, c.fields.nYear);
    EXPECT_EQ(f.nMonth, c.fields.nMonth);
    EXPECT_EQ(f.nDay, c.fields.nDay);
    EXPECT_EQ(f.nHour, c.fields.nHour);
    EXPECT_EQ(f.nMinute, c.fields.nMinute);
    EXPECT_EQ(f.nSecond, c.fields.nSecond);
  }
}

TEST(OleDateTime, SetDateTimeAcceptsOnlyRealMoments) {
  struct Case {
    COleDateTimeFields fields;
    bool valid;
  };
  // 2004-02-30 passes the field ranges but converts to the count of 1 March, so the round trip
  // exposes it. Month 13 and hour 24 are refused before any conversion.
  const Case kCases[] = {
      {{2004, 2, 29, 23, 59, 59}, true}, {{2004, 2, 30, 0, 0, 0}, false},
      {{2003, 2, 29, 0, 0, 0}, false},   {{1900, 2, 29, 0, 0, 0}, false},
      {{2000, 2, 29, 0, 0, 0}, true},    {{2004, 4, 31, 0, 0, 0}, false},
      {{2004, 13, 1, 0, 0, 0}, false},   {{2004, 0, 1, 0, 0, 0}, false},
      {{2004, 1, 0, 0, 0, 0}, false},    {{2004, 1, 32, 0, 0, 0}, false},
      {{2004, 1, 1, 24, 0, 0}, false},   {{2004, 1, 1, 0, 60, 0}, false},
      {{2004, 1, 1, 0, 0, 60}, false},   {{99, 12, 31, 0, 0, 0}, false},
      {{100, 1, 1, 0, 0, 0}, true},      {{9999, 12, 31, 23, 59, 59}, true},
      {{10000, 1, 1, 0, 0, 0}, false},   {{1899, 12, 29, 23, 59, 59}, true},
  };
  for (const Case& c : kCases) {
    const COleDateTimeFields& f = c.fields;
    SCOPED_TRACE(testing::Message() << f.nYear << "-" << f.nMonth << "-" << f.nDay << " " << f.nHour
                                    << ":" << f.nMinute << ":" << f.nSecond);
    COleDateTime dt(f.nYear, f.nMonth, f.nDay, f.nHour, f.nMinute, f.nSecond);
    EXPECT_EQ(dt.GetStatus(), c.valid ? COleDateTime::valid : COleDateTime::invalid);
    // An invalid date answers -1 for its fields, though its value is 0, which would otherwise read
    // as 1899.
    EXPECT_EQ(dt.GetYear(), c.valid ? f.nYear : -1);
    EXPECT_EQ(dt.GetSecond(), c.valid ? f.nSecond : -1);
  }
}

TEST(OleDateTime, EverySecondOfADayComesBack) {
  for (int s = 0; s < 86400; ++s) {
    COleDateTime dt(2004, 3, 15, s / 3600, s / 60 % 60, s % 60);
    ASSERT_EQ(dt.GetHour() * 3600 + dt.GetMinute() * 60 + dt.GetSecond(), s);
    // A date before 1899-12-30 has a negative value, so this covers the branch that subtracts the
    // time. A failed conversion could not pass either, since three fields of -1 add up to -3661.
    COleDateTime before(1850, 6, 1, s / 3600, s / 60 % 60, s % 60);
    ASSERT_EQ(before.GetHour() * 3600 + before.GetMinute() * 60 + before.GetSecond(), s);
  }
}

TEST(OleDateTime, NullAndInvalidHaveNoFields) {
  COleDateTime dt(2004, 3, 15, 10, 0, 0);
  dt.SetStatus(COleDateTime::null);
  EXPECT_EQ(dt.GetYear(), -1);
  dt.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(dt.GetDay(), -1);
  // SetStatus leaves the day count alone, so making the date valid again brings back the 15th.
  dt.SetStatus(COleDateTime::valid);
  EXPECT_EQ(dt.GetDay(), 15);
  EXPECT_EQ(COleDateTime().GetYear(), 1899);
}

}  // namespace
}  // namespace nexloS
