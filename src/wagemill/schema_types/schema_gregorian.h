/// \file
/// The Gregorian fragment and duration value types: xs:gDay, gMonth, gMonthDay, gYearMonth and
/// duration.
///
/// The fragments hold their fields as small integers with no range check (a month of 0 or 13 is
/// held and written like any other) and no time zone. Each reads its text with a fixed scan
/// pattern: the literal characters must match, and each field is a decimal integer of at most
/// two characters (four for the year, a sign counting as one of them) after optional white
/// space, stored keeping its low-order bits. Scanning stops at the first mismatch; fields read
/// so far keep their values, the others stay 0, and anything after the pattern is ignored.
/// Each writes its text with a fixed print pattern, numbers zero-padded to two places (four for
/// the year, a minus sign inside them). No operation throws.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_GREGORIAN_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_GREGORIAN_H_

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/schema_types/schema_type.h"

namespace nexloS {

/// xs:gDay. Scanned as '---' and the day; written "---%02hi" ('---05'). '--05' reads 0.
class WAGEMILL_EXPORT CSchemaDay : public CSchemaType {
 public:
  /// Day 0.
  CSchemaDay() = default;
  /// Holds the value.
  CSchemaDay(unsigned char day);
  /// Scans the text as described above.
  CSchemaDay(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaDay(S text) : CSchemaDay(CString(text)) {}
  /// A copy of the other's value.
  CSchemaDay(const CSchemaDay&) = default;
  /// A copy of the other's value.
  CSchemaDay& operator=(const CSchemaDay&) = default;

  ///@{
  /// The text, as described above.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The day.
  virtual operator unsigned char();
  operator unsigned char() const;
  ///@}

  ///@{
  /// Equal when the days are.
  bool operator==(const CSchemaDay& other) const;
  bool operator!=(const CSchemaDay& other) const;
  ///@}

 protected:
  unsigned char m_nDay = 0;  ///< the day
};

/// xs:gMonth. Scanned as '--', the month and '--'; written "--%02hi--" ('--07--'). '--05'
/// without the closing dashes reads 5.
class WAGEMILL_EXPORT CSchemaMonth : public CSchemaType {
 public:
  /// Month 0.
  CSchemaMonth() = default;
  /// Holds the value.
  CSchemaMonth(unsigned char month);
  /// Scans the text as described above.
  CSchemaMonth(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaMonth(S text) : CSchemaMonth(CString(text)) {}
  /// A copy of the other's value.
  CSchemaMonth(const CSchemaMonth&) = default;
  /// A copy of the other's value.
  CSchemaMonth& operator=(const CSchemaMonth&) = default;

  ///@{
  /// The text, as described above.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The month.
  virtual operator unsigned char();
  operator unsigned char() const;
  ///@}

  ///@{
  /// Equal when the months are.
  bool operator==(const CSchemaMonth& other) const;
  bool operator!=(const CSchemaMonth& other) const;
  ///@}

 protected:
  unsigned char m_nMonth = 0;  ///< the month
};

/// xs:gMonthDay. Scanned as '--', the month, '-' and the day; written "--%02hi-%02hi"
/// ('--12-25'). Month 2, day 30 is held and written without complaint.
class WAGEMILL_EXPORT CSchemaMonthDay : public CSchemaType {
 public:
  /// Month 0, day 0.
  CSchemaMonthDay() = default;
  /// Month, then day.
  CSchemaMonthDay(unsigned char month, unsigned char day);
  /// Scan the text as described above; a null pointer reads as the empty text.
  CSchemaMonthDay(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaMonthDay(S text) : CSchemaMonthDay(CString(text)) {}
  /// The same from a C string; a null pointer reads as the empty text.
  CSchemaMonthDay(const char* text);
  /// A copy of the other's value.
  CSchemaMonthDay(const CSchemaMonthDay&) = default;
  /// A copy of the other's value.
  CSchemaMonthDay& operator=(const CSchemaMonthDay&) = default;

  /// The month, 1 to 12.
  short GetMonth();
  /// The month, 1 to 12.
  short GetMonth() const;
  /// The day, 1 to 31.
  short GetDay();
  /// The day, 1 to 31.
  short GetDay() const;
  ///@{
  /// Equal when month and day are; ordered by month, then day.
  bool operator==(CSchemaMonthDay& other);
  bool operator==(const CSchemaMonthDay& other) const;
  bool operator!=(const CSchemaMonthDay& other) const;
  bool operator<(CSchemaMonthDay& other);
  ///@}
  ///@{
  /// The same order through const objects, so that the class serves as a std::map key.
  bool operator<(const CSchemaMonthDay& other) const;
  bool operator>(const CSchemaMonthDay& other) const;
  bool operator<=(const CSchemaMonthDay& other) const;
  bool operator>=(const CSchemaMonthDay& other) const;
  ///@}

  ///@{
  /// The text, as described above.
  operator CString() override;
  operator CString() const;
  ///@}

 protected:
  /// Scans the text into the fields; a field the text does not supply keeps its value.
  void Init(const CString& text);

  unsigned char m_nMonth = 0;  ///< the month
  unsigned char m_nDay = 0;    ///< the day
};

/// xs:gYearMonth. Scanned as the year, '-' and the month; written "%04hi-%02hi" ('2004-07',
/// year -1 as '-001'). '04-07' reads year 4.
class WAGEMILL_EXPORT CSchemaYearMonth : public CSchemaType {
 public:
  /// Year 0, month 0.
  CSchemaYearMonth() = default;
  /// Year, then month.
  CSchemaYearMonth(short year, unsigned char month);
  /// Scan the text as described above; a null pointer reads as the empty text.
  CSchemaYearMonth(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaYearMonth(S text) : CSchemaYearMonth(CString(text)) {}
  /// The same from a C string; a null pointer reads as the empty text.
  CSchemaYearMonth(const char* text);
  /// A copy of the other's value.
  CSchemaYearMonth(const CSchemaYearMonth&) = default;
  /// A copy of the other's value.
  CSchemaYearMonth& operator=(const CSchemaYearMonth&) = default;

  /// The year.
  short GetYear();
  /// The year.
  short GetYear() const;
  /// The month, 1 to 12.
  short GetMonth();
  /// The month, 1 to 12.
  short GetMonth() const;
  ///@{
  /// Equal when year and month are; ordered by year (signed), then month.
  bool operator==(CSchemaYearMonth& other);
  bool operator==(const CSchemaYearMonth& other) const;
  bool operator!=(const CSchemaYearMonth& other) const;
  bool operator<(CSchemaYearMonth& other);
  ///@}
  ///@{
  /// The same order through const objects, so that the class serves as a std::map key.
  bool operator<(const CSchemaYearMonth& other) const;
  bool operator>(const CSchemaYearMonth& other) const;
  bool operator<=(const CSchemaYearMonth& other) const;
  bool operator>=(const CSchemaYearMonth& other) const;
  ///@}

  ///@{
  /// The text, as described above.
  operator CString() override;
  operator CString() const;
  ///@}

 protected:
  /// Scans the text into the fields; a field the text does not supply keeps its value.
  void Init(const CString& text);

  short m_nYear = 0;           ///< the year
  unsigned char m_nMonth = 0;  ///< the month
};

/// xs:duration: a sign and six 16-bit fields, neither range-checked nor carried into each other
/// (90 minutes stay 90 minutes).
///
/// Read from an optional '-' and a 'P' (otherwise the value stays zero, keeping a leading '-' as
/// the sign); then, from the 'P' on, each number (leading white space and sign allowed, a
/// fraction dropped, cut to 16 bits) is set by the designator that follows it: 'Y', 'M', 'D'
/// before a 'T', 'H', 'M', 'S' after it. Any other designator, a sign included, sets nothing
/// ('P-5D' holds 5 days); a field named twice takes the later number; a number that ends the
/// text is dropped. Written "-" when negative, then "P", then each non-zero field with its
/// designator ('P1Y2M3DT4H5M6S', 'PT1S' from 'PT1.5S', 'P' for zero).
class WAGEMILL_EXPORT CSchemaDuration : public CSchemaType {
 public:
  /// Positive, all fields 0.
  CSchemaDuration() = default;
  /// Parse the text with Init; a null pointer reads as the empty text.
  CSchemaDuration(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaDuration(S text) : CSchemaDuration(CString(text)) {}
  /// The same from a C string; a null pointer reads as the empty text.
  CSchemaDuration(const char* text);
  /// A copy of the other's value.
  CSchemaDuration(const CSchemaDuration&) = default;
  /// A copy of the other's value.
  CSchemaDuration& operator=(const CSchemaDuration&) = default;

  ///@{
  /// The fields as held; GetMinue() gives the minutes.
  short GetYear();
  short GetYear() const;
  short GetMonth();
  short GetMonth() const;
  short GetDay();
  short GetDay() const;
  short GetHour();
  short GetHour() const;
  short GetMinue();
  short GetMinue() const;
  short GetSecond();
  short GetSecond() const;
  ///@}

  ///@{
  /// The text, as described above.
  operator CString() override;
  operator CString() const;
  ///@}

  ///@{
  /// Equal when sign and the six fields are, as held: PT60M is not PT1H.
  bool operator==(const CSchemaDuration& other) const;
  bool operator!=(const CSchemaDuration& other) const;
  ///@}

 protected:
  /// Resets the value, then parses the text as described above.
  void Init(const CString& text);

  bool m_bPositive = true;  ///< false for a negative duration
  short m_nYear = 0;        ///< the year
  short m_nMonth = 0;       ///< the month
  short m_nDay = 0;         ///< the day
  short m_nHour = 0;        ///< the hours
  short m_nMinute = 0;      ///< the minutes
  short m_nSecond = 0;      ///< the seconds
};

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_GREGORIAN_H_
