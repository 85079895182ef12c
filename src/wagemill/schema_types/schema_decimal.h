/// \file
/// The floating-point value types: xs:float, xs:double and xs:decimal.
///
/// Text is read as formatted input reads a floating-point number: leading white space, an
/// optional sign, decimal digits with an optional point and fraction and an optional exponent
/// ('e' or 'E'), or a form of infinity or NaN ("INF", "infinity", "nan", any case); reading stops
/// at the first character that does not continue the number ('12.50USD' reads 12.5, '1,234.56'
/// reads 1). Text without a number reads 0; a number too large for the type reads as infinity,
/// one too small as 0. Nothing is ever reported; no operation throws, apart from the exact
/// readings and writings of CSchemaDecimal in integer minor units (GetMinorUnits,
/// FromMinorUnits), which refuse what they cannot do exactly.
///
/// Reading and writing use the C locale's format (point '.', no grouping) whatever the host's
/// locale. Infinity is written "INF" or "-INF" and NaN "NaN".
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_DECIMAL_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_DECIMAL_H_

#include <cstdint>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/schema_types/schema_type.h"

namespace nexloS {

/// xs:float: a 32-bit IEEE value, read directly into a float (no double rounding).
class WAGEMILL_EXPORT CSchemaFloat : public CSchemaType {
 public:
  /// 0.
  CSchemaFloat() = default;
  /// Holds the value.
  CSchemaFloat(float value);
  /// Parses the text as described at the top of this header.
  CSchemaFloat(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaFloat(S text) : CSchemaFloat(CString(text)) {}
  /// A copy of the other's value.
  CSchemaFloat(const CSchemaFloat&) = default;
  /// A copy of the other's value.
  CSchemaFloat& operator=(const CSchemaFloat&) = default;

  ///@{
  /// The "%G" text with the fewest significant digits, at least six, that read back to the same
  /// float: plain notation for decimal exponents from -4 to one less than the digits used,
  /// otherwise "E", a sign and two or more exponent digits; trailing zeros and a trailing point
  /// are dropped ('0.1', '1234567', '1E-05', '1.5E+20'). Values six digits hold are written as
  /// six digits write them.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator float();
  operator float() const;
  ///@}

  ///@{
  /// Equal as the C++ values are: NaN equals nothing, 0 equals -0.
  bool operator==(const CSchemaFloat& other) const;
  bool operator!=(const CSchemaFloat& other) const;
  ///@}

 protected:
  float m_fValue = 0.0f;  ///< the value
};

/// xs:double: a 64-bit IEEE value. Its text keeps every digit needed to read the value back.
class WAGEMILL_EXPORT CSchemaDouble : public CSchemaType {
 public:
  /// 0.
  CSchemaDouble() = default;
  /// Holds the value.
  CSchemaDouble(double value);
  /// Parses the text as described at the top of this header.
  CSchemaDouble(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaDouble(S text) : CSchemaDouble(CString(text)) {}
  /// A copy of the other's value.
  CSchemaDouble(const CSchemaDouble&) = default;
  /// A copy of the other's value.
  CSchemaDouble& operator=(const CSchemaDouble&) = default;

  ///@{
  /// The "%G" text, as for CSchemaFloat.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator double();
  operator double() const;
  ///@}

  ///@{
  /// Equal as the C++ values are: NaN equals nothing, 0 equals -0.
  bool operator==(const CSchemaDouble& other) const;
  bool operator!=(const CSchemaDouble& other) const;
  ///@}

 protected:
  double m_dValue = 0.0;  ///< the value
};

/// xs:decimal: a 64-bit IEEE value with a count of fraction digits that fixes how many digits
/// its text shows after the point; -1 means none is fixed and gives six.
class WAGEMILL_EXPORT CSchemaDecimal : public CSchemaType {
 public:
  /// 0, count -1.
  CSchemaDecimal() = default;
  /// The value, count -1.
  CSchemaDecimal(double value);
  /// Parses the text as described at the top of this header; count -1.
  CSchemaDecimal(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaDecimal(S text) : CSchemaDecimal(CString(text)) {}
  /// Parses the text; the second argument is the count (-1, or 0 and up).
  CSchemaDecimal(const CString& text, int fractionDigits);
  ///@{
  /// Copy value and count alike, so an assigned decimal takes over the other's count.
  CSchemaDecimal(const CSchemaDecimal&) = default;
  CSchemaDecimal& operator=(const CSchemaDecimal&) = default;
  ///@}

  ///@{
  /// Plain notation (never an exponent) with exactly count digits after the point (six for
  /// count -1, no point for count 0), from the exact value of the double rounded to nearest,
  /// ties to even: 2.675 with count 2 gives '2.67', 12.345 gives '12.35', -0.004 gives '-0.00'.
  /// A decimal read from an xs:decimal text (see GetMinorUnits) or made by FromMinorUnits whose
  /// fraction needs no more digits than are shown writes its own digits, padded with zeros,
  /// rather than those of the double, so that no digit beyond a double's precision is lost:
  /// '92233720368547758.07' with count 2 writes itself; '2.5' with count 2 writes '2.50'.
  /// A count below -1 counts as -1. The text is never longer than 31 characters: when it would
  /// be, fewer fraction digits are shown, as many as fit, rounded the same way; a value whose
  /// integer part alone does not fit in 31 characters (magnitudes from about 1E+30) is written
  /// as the shortest exponent form that reads back as the same double ('1.5E+40').
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator double();
  operator double() const;
  ///@}

  ///@{
  /// Equal when the doubles are (NaN equals nothing, 0 equals -0); the count of
  /// fraction digits only shapes the text and is not compared.
  bool operator==(const CSchemaDecimal& other) const;
  bool operator!=(const CSchemaDecimal& other) const;
  ///@}

  /// Exact amounts: the value counted in units of the last of nFractionDigits fraction digits
  /// (cents for 2), read from the decimal's text and never through the double. The text is the
  /// one the decimal was read from, or for a decimal made from a double the text it writes.
  /// Taken are the lexical forms of xs:decimal: an optional sign, then digits with an optional
  /// point and fraction ('+1.5', '-0.05', '.5', '5.'), with any white space the text
  /// constructor skips before it and the same white space after it. Zeros that end the fraction
  /// need no unit: '2.670' is 267 in cents and '-0.00' is 0. nFractionDigits runs from 0 to 18.
  /// Throws std::invalid_argument for a count outside that range, for a text that is no
  /// xs:decimal (an exponent, as in '1.5E2', anything after the number, as in '12.50USD', no
  /// digits at all, INF, NaN), and for one with more fraction digits than the unit holds
  /// ('2.675' in cents); std::out_of_range when the count of units lies beyond 64 bits. A
  /// refused text that is no xs:decimal is named in the message, quoted: its first 12 bytes,
  /// and "..." when it is longer.
  std::int64_t GetMinorUnits(int nFractionDigits) const;
  /// nMinorUnits units of the last of nFractionDigits fraction digits, with that count of
  /// fraction digits: (267, 2) writes '2.67', (-5, 2) '-0.05', (0, 2) '0.00', and the double is
  /// the one nearest to that value. Throws std::invalid_argument for a count outside 0 to 18.
  static CSchemaDecimal FromMinorUnits(std::int64_t nMinorUnits, int nFractionDigits);

 protected:
  /// What FromMinorUnits makes, in place, for the restricted types' own constructors of units.
  void AssignMinorUnits(std::int64_t nMinorUnits, int nFractionDigits);

  double m_dValue = 0.0;       ///< the value
  int m_nFractionDigits = -1;  ///< the fraction digits written; -1: as many as needed

 private:
  ///@{
  /// The decimal text read, held as its exact digits: the sign, the digits without the point
  /// and without the zeros that end the fraction, and how many of them follow the point; or
  /// why the text has no such digits (the form, private to the source), with the first bytes
  /// of such a text in the digits and the scale for the refusal to name. They are only taken
  /// while m_dValue is still the double they came with (m_dExactValue, bit for bit), so that a
  /// derived class that sets m_dValue is written and counted as the double it set.
  double m_dExactValue = 0.0;
  std::uint64_t m_nExactDigits = 0;
  std::int32_t m_nExactScale = 0;
  std::uint8_t m_nExactForm = 0;
  bool m_bExactNegative = false;
  ///@}

  void ReadExactForm(const char* p, const char* end);
  bool HoldsExactForm() const;
};

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_DECIMAL_H_
