/// \file
/// The date and time value types: xs:date, xs:time and xs:dateTime, each held as a COleDateTime.
///
/// Text is read by fixed character positions (counted from 0): each field is the substring at
/// its positions, cut at the end of the text, read as a decimal integer (leading white space,
/// optional sign, digits; 0 without digits) and cut to its low 16 bits. The separators between
/// the fields are not examined. The fields must name a real moment, year 100 to 9999, or the
/// status becomes invalid; nothing is normalised (30 February, hour 24 and second 60 are
/// invalid). No time zone is kept: a dateTime with an offset is moved to UTC when read.
///
/// Text is written as the calendar form of the value, the year in four digits and the other
/// fields in two; a null status gives the empty text, and an invalid status or a value outside
/// 0100-01-01 to 9999-12-31 gives "Invalid DateTime". The time of day is taken to the nearest
/// second. The getters give -1 in the same cases. No operation throws.
///
/// Values of one class are ordered by status (valid, invalid, null), then by moment, then by
/// day count (which tells apart the two day counts of one moment that the automation scale has
/// just before 1899-12-30), in agreement with ==. Dates and dateTimes convert to and from
/// std::chrono::system_clock time points (sys_days, sys_seconds), as COleDateTime does.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_DATE_TIME_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_DATE_TIME_H_

#include <chrono>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/platform/ole_date_time.h"
#include "wagemill/schema_types/schema_type.h"

namespace nexloS {

/// xs:date. Year at positions 0 to 3, month 5 and 6, day 8 and 9, time 00:00:00; everything
/// from position 10 on, a time zone included, is ignored. Written "%Y-%m-%d".
class WAGEMILL_EXPORT CSchemaDate : public CSchemaType {
 public:
  /// 1899-12-30, valid.
  CSchemaDate() = default;
  /// Parses the text as described above.
  CSchemaDate(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaDate(S text) : CSchemaDate(CString(text)) {}
  /// Takes the value and status of the automation date.
  CSchemaDate(COleDateTime value);
  /// The day (sys_days), at 00:00:00; invalid outside 0100-01-01 to 9999-12-31.
  template <typename Rep>
  explicit CSchemaDate(
      const std::chrono::time_point<std::chrono::system_clock,
                                    std::chrono::duration<Rep, std::ratio<86400>>>& day)
      : CSchemaDate(COleDateTime(std::chrono::time_point_cast<std::chrono::seconds>(day))) {}
  /// A copy of the other's value.
  CSchemaDate(const CSchemaDate&) = default;
  /// A copy of the other's value.
  CSchemaDate& operator=(const CSchemaDate&) = default;

  ///@{
  /// The text, as described at the top of this header.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The year (100 to 9999), month (1 to 12) and day (1 to 31); -1 without a calendar form.
  virtual int GetYear() const;
  virtual int GetMonth() const;
  virtual int GetDay() const;
  ///@}

  /// The moment held (to the nearest second) as a time point of t's precision, a sys_days
  /// being its day; false (t untouched) without a calendar form.
  template <typename Duration>
  bool GetAsTimePoint(std::chrono::time_point<std::chrono::system_clock, Duration>& t) const {
    return m_dt.GetAsTimePoint(t);
  }

  ///@{
  /// Equal when status and day count are (so every null date equals every other).
  bool operator==(const CSchemaDate& other) const;
  bool operator!=(const CSchemaDate& other) const;
  ///@}
  ///@{
  /// Ordered as described at the top of this header.
  bool operator<(const CSchemaDate& other) const;
  bool operator>(const CSchemaDate& other) const;
  bool operator<=(const CSchemaDate& other) const;
  bool operator>=(const CSchemaDate& other) const;
  ///@}

 protected:
  COleDateTime m_dt;  ///< the moment
};

/// xs:time. Hour at positions 0 and 1, minute 3 and 4, second 6 and 7, on 1899-12-30 (the value
/// is the time of day); fractional seconds and a time zone are ignored. Written "%H:%M:%S".
class WAGEMILL_EXPORT CSchemaTime : public CSchemaType {
 public:
  /// 00:00:00, valid.
  CSchemaTime() = default;
  /// Parses the text as described above; the empty text gives 00:00:00.
  CSchemaTime(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaTime(S text) : CSchemaTime(CString(text)) {}
  /// Takes the value and status of the automation date.
  CSchemaTime(COleDateTime value);
  /// A copy of the other's value.
  CSchemaTime(const CSchemaTime&) = default;
  /// A copy of the other's value.
  CSchemaTime& operator=(const CSchemaTime&) = default;

  ///@{
  /// The text, as described at the top of this header.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The hour (0 to 23), minute and second (0 to 59); -1 without a calendar form.
  virtual int GetHour() const;
  virtual int GetMinute() const;
  virtual int GetSecond() const;
  ///@}

  ///@{
  /// Equal when status and day count are.
  bool operator==(const CSchemaTime& other) const;
  bool operator!=(const CSchemaTime& other) const;
  ///@}
  ///@{
  /// Ordered as described at the top of this header.
  bool operator<(const CSchemaTime& other) const;
  bool operator>(const CSchemaTime& other) const;
  bool operator<=(const CSchemaTime& other) const;
  bool operator>=(const CSchemaTime& other) const;
  ///@}

 protected:
  COleDateTime m_dt;  ///< the moment
};

/// xs:dateTime. Year at positions 0 to 3, month 5 and 6, day 8 and 9, hour 11 and 12, minute 14
/// and 15, second 17 and 18; a fraction of a second is not read.
///
/// Offsets move the moment to UTC and set the zone flag; "+" offsets are subtracted, "-" offsets
/// added. With exactly three fraction digits ('2004-03-15T10:30:00.000+05:30' holds 05:00:00),
/// a text longer than 24 characters whose character 23 is not 'Z' takes the zone form: the
/// integers at positions 24 and 25 (hours) and 27 and 28 (minutes) are the offset, applied when
/// character 23 is '+' or '-' and ignored otherwise, and the zone flag is set in every case.
/// After seconds without a fraction or with a fraction of another length, an offset "+hh:mm" or
/// "-hh:mm" is applied the same way. Any other zone text, "Z" included, is ignored: the moment
/// is taken as written and the zone flag stays false. An offset that carries the moment past
/// 9999-12-31 leaves the status valid but the value without a calendar form.
class WAGEMILL_EXPORT CSchemaDateTime : public CSchemaType {
 public:
  /// 1899-12-30T00:00:00, valid, zone flag false.
  CSchemaDateTime() = default;
  /// Parses the text as described above.
  CSchemaDateTime(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaDateTime(S text) : CSchemaDateTime(CString(text)) {}
  /// Takes the value and status of the automation date; zone flag false.
  CSchemaDateTime(COleDateTime value);
  /// The moment t names (UTC), taken to the nearest second as COleDateTime takes it; zone flag
  /// false. Invalid outside 0100-01-01T00:00:00 to 9999-12-31T23:59:59.
  template <typename Duration>
  explicit CSchemaDateTime(const std::chrono::time_point<std::chrono::system_clock, Duration>& t)
      : CSchemaDateTime(COleDateTime(t)) {}
  ///@{
  /// Copy value, status and zone flag.
  CSchemaDateTime(const CSchemaDateTime&) = default;
  CSchemaDateTime& operator=(const CSchemaDateTime&) = default;
  ///@}

  ///@{
  /// "%Y-%m-%dT%H:%M:%S", followed by ".000Z" when the zone flag is set; see the top of this
  /// header for null and invalid values.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The fields of the calendar form; -1 without one.
  virtual int GetYear() const;
  virtual int GetMonth() const;
  virtual int GetDay() const;
  virtual int GetHour() const;
  virtual int GetMinute() const;
  virtual int GetSecond() const;
  ///@}
  /// Sets the zone flag, which only chooses the form of the text.
  virtual void ShowZone(bool show);

  /// The moment held (to the nearest second; UTC when the text had an offset, else as written)
  /// as a time point of t's precision; false (t untouched) without a calendar form.
  template <typename Duration>
  bool GetAsTimePoint(std::chrono::time_point<std::chrono::system_clock, Duration>& t) const {
    return m_dt.GetAsTimePoint(t);
  }

  ///@{
  /// Equal when status and day count are; the zone flag only shapes the text and
  /// is not compared.
  bool operator==(const CSchemaDateTime& other) const;
  bool operator!=(const CSchemaDateTime& other) const;
  ///@}
  ///@{
  /// Ordered as described at the top of this header; the zone flag is not compared.
  bool operator<(const CSchemaDateTime& other) const;
  bool operator>(const CSchemaDateTime& other) const;
  bool operator<=(const CSchemaDateTime& other) const;
  bool operator>=(const CSchemaDateTime& other) const;
  ///@}

 protected:
  COleDateTime m_dt;         ///< the moment
  bool m_bShowZone = false;  ///< whether the text carries a time zone
};

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_DATE_TIME_H_
