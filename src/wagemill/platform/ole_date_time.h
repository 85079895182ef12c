/// \file
/// COleDateTime: the automation date, a day count from 1899-12-30 00:00:00 with the time of day
/// as its fraction, plus a status.
///
/// The scale is that of the automation library: the day is the integer part taken towards zero
/// and the time of day is the magnitude of the fraction, so below zero it is not continuous
/// (-1.25 is 1899-12-29 06:00:00). Calendar forms exist for 0100-01-01 to 9999-12-31 on the
/// proleptic Gregorian calendar, with the time of day taken to the nearest second.
///
/// It converts to and from std::chrono::system_clock time points (UTC, no leap seconds), C++20's
/// sys_seconds and sys_days among them; in C++17 the same types are spelled out (SysSeconds
/// below is std::chrono::sys_seconds in C++20).
#ifndef WAGEMILL_PLATFORM_OLE_DATE_TIME_H_
#define WAGEMILL_PLATFORM_OLE_DATE_TIME_H_

#include <chrono>
#include <ratio>

#include "wagemill/module/export.h"

namespace nexloS {

/// A moment to the second on the system clock: std::chrono::sys_seconds.
using SysSeconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

namespace internal {

/// The second nearest to t, a half second going to the later one, as the calendar form of an
/// automation date takes its time of day.
template <typename Duration>
SysSeconds NearestSecond(const std::chrono::time_point<std::chrono::system_clock, Duration>& t) {
  SysSeconds second = std::chrono::floor<std::chrono::seconds>(t);
  if ((t - second) * 2 >= std::chrono::seconds(1)) second += std::chrono::seconds(1);
  return second;
}

}  // namespace internal

/// Calendar fields of an automation date.
struct COleDateTimeFields {
  int nYear = 0;    ///< 100 to 9999
  int nMonth = 0;   ///< 1 to 12
  int nDay = 0;     ///< 1 to 31
  int nHour = 0;    ///< 0 to 23
  int nMinute = 0;  ///< 0 to 59
  int nSecond = 0;  ///< 0 to 59
};

/// An automation date: days since 1899-12-30 00:00:00 as a double, the fraction the time of
/// day, with a status.
class WAGEMILL_EXPORT COleDateTime {
 public:
  /// Whether the value holds a moment (valid), failed to (invalid) or holds none (null).
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  /// Value 0 (1899-12-30 00:00:00), status valid.
  COleDateTime() = default;
  /// The given day count, status valid.
  COleDateTime(double dtSrc) : m_dt(dtSrc) {}
  /// The given moment; status invalid (value 0) when the fields name no moment, see SetDateTime.
  COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
  /// The moment t names, as COleDateTime(year, month, day, hour, minute, second) of its UTC
  /// calendar form would hold it; status invalid (value 0) outside 0100-01-01T00:00:00 to
  /// 9999-12-31T23:59:59. A time point finer than seconds is first taken to the nearest second,
  /// a half second to the later one, as the calendar form rounds.
  explicit COleDateTime(SysSeconds t);
  template <typename Duration>
  /// The same for a time point of any precision.
  explicit COleDateTime(const std::chrono::time_point<std::chrono::system_clock, Duration>& t)
      : COleDateTime(internal::NearestSecond(t)) {}

  /// Sets the moment from calendar fields. Valid only if the fields convert to a value and that
  /// value converts back to the same fields (year 100 to 9999, a real day of the month, hour
  /// 0 to 23, minute and second 0 to 59; nothing is normalised); otherwise the status becomes
  /// invalid and the value 0. Returns 0 when valid, 1 otherwise.
  int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);

  /// The status.
  DateTimeStatus GetStatus() const { return m_status; }
  /// Sets the status; the value is kept.
  void SetStatus(DateTimeStatus status) { m_status = status; }

  /// The day count, whatever the status.
  operator double() const { return m_dt; }

  /// The calendar form; false when the status is not valid or the value has none.
  bool GetAsFields(COleDateTimeFields& fields) const;

  /// The moment of the calendar form (the time of day to the nearest second) as a UTC time point;
  /// false (t untouched) when the status is not valid or the value has no calendar form.
  bool GetAsTimePoint(SysSeconds& t) const;
  /// The same in t's precision; a coarser one (sys_days) takes the start of the second's day,
  /// minute or hour.
  template <typename Duration>
  bool GetAsTimePoint(std::chrono::time_point<std::chrono::system_clock, Duration>& t) const {
    SysSeconds second;
    if (!GetAsTimePoint(second)) return false;
    t = std::chrono::floor<Duration>(second);
    return true;
  }

  ///@{
  /// One field of the calendar form; -1 when the status is not valid or the value has none.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  ///@}

  /// The day count of calendar fields on this type's scale. False (dt untouched) for a year
  /// outside 100 to 9999, a month outside 1 to 12, a day outside 1 to 31, an hour above 23 or a
  /// minute or second above 59; a day past the end of its month counts on into the next month.
  static bool FieldsToValue(const COleDateTimeFields& fields, double& dt);

  /// The calendar form of a day count, the time of day to the nearest second (86400 seconds
  /// carry into the next day). False (fields untouched) for NaN and for values outside
  /// 0100-01-01 00:00:00 to 9999-12-31 23:59:59.
  static bool ValueToFields(double dt, COleDateTimeFields& fields);

  double m_dt = 0.0;                ///< the day count
  DateTimeStatus m_status = valid;  ///< the status
};

}  // namespace nexloS

#endif  // WAGEMILL_PLATFORM_OLE_DATE_TIME_H_
