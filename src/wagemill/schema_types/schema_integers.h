/// \file
/// The integer value types: xs:byte, short, int, long and their unsigned forms.
///
/// Text is read as the C library's decimal text-to-integer conversion reads it: leading white
/// space (blank, tab, line feed, vertical tab, form feed, carriage return), one optional sign,
/// then digits up to the first other character, which ends the number ('12.9' gives 12, '1e3'
/// gives 1, '0x1A' gives 0). Text without digits gives 0. The number saturates at the signed
/// range of the parse width (32 bits for the 8-, 16- and 32-bit classes, 64 bits for the 64-bit
/// ones) and is then stored keeping its low-order bits: CSchemaByte reads '200' as -56 and
/// '99999999999' as -1, CSchemaUnsignedByte reads '-1' as 255. The two unsigned classes as wide
/// as their parse width saturate non-negative text at their own maximum instead. Nothing is
/// ever reported; no operation throws.
///
/// Text is written in decimal with no '+' and no leading zeros, '-' before a negative value.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_INTEGERS_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_INTEGERS_H_

#include <cstdint>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/schema_types/schema_type.h"

namespace nexloS {

/// xs:byte: a 8-bit signed integer.
/// operator char() gives the signed value converted to char, also where char is unsigned.
class WAGEMILL_EXPORT CSchemaByte : public CSchemaType {
 public:
  /// 0.
  CSchemaByte() = default;
  /// Holds the value as a signed byte.
  CSchemaByte(char value);
  /// Parses the text as described at the top of this header.
  CSchemaByte(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaByte(S text) : CSchemaByte(CString(text)) {}
  /// A copy of the other's value.
  CSchemaByte(const CSchemaByte&) = default;
  /// A copy of the other's value.
  CSchemaByte& operator=(const CSchemaByte&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator char();
  operator char() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaByte& other) const;
  bool operator!=(const CSchemaByte& other) const;
  ///@}

 protected:
  signed char m_nValue = 0;  ///< the value
};

/// xs:unsignedByte: a 8-bit unsigned integer.
class WAGEMILL_EXPORT CSchemaUnsignedByte : public CSchemaType {
 public:
  /// 0.
  CSchemaUnsignedByte() = default;
  /// Holds the value.
  CSchemaUnsignedByte(unsigned char value);
  /// Parses the text as described at the top of this header.
  CSchemaUnsignedByte(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaUnsignedByte(S text) : CSchemaUnsignedByte(CString(text)) {}
  /// A copy of the other's value.
  CSchemaUnsignedByte(const CSchemaUnsignedByte&) = default;
  /// A copy of the other's value.
  CSchemaUnsignedByte& operator=(const CSchemaUnsignedByte&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator unsigned char();
  operator unsigned char() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaUnsignedByte& other) const;
  bool operator!=(const CSchemaUnsignedByte& other) const;
  ///@}

 protected:
  unsigned char m_nValue = 0;  ///< the value
};

/// xs:short: a 16-bit signed integer.
class WAGEMILL_EXPORT CSchemaShort : public CSchemaType {
 public:
  /// 0.
  CSchemaShort() = default;
  /// Holds the value.
  CSchemaShort(short value);
  /// Parses the text as described at the top of this header.
  CSchemaShort(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaShort(S text) : CSchemaShort(CString(text)) {}
  /// A copy of the other's value.
  CSchemaShort(const CSchemaShort&) = default;
  /// A copy of the other's value.
  CSchemaShort& operator=(const CSchemaShort&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator short();
  operator short() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaShort& other) const;
  bool operator!=(const CSchemaShort& other) const;
  ///@}

 protected:
  short m_nValue = 0;  ///< the value
};

/// xs:unsignedShort: a 16-bit unsigned integer.
class WAGEMILL_EXPORT CSchemaUnsignedShort : public CSchemaType {
 public:
  /// 0.
  CSchemaUnsignedShort() = default;
  /// Holds the value.
  CSchemaUnsignedShort(unsigned short value);
  /// Parses the text as described at the top of this header.
  CSchemaUnsignedShort(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaUnsignedShort(S text) : CSchemaUnsignedShort(CString(text)) {}
  /// A copy of the other's value.
  CSchemaUnsignedShort(const CSchemaUnsignedShort&) = default;
  /// A copy of the other's value.
  CSchemaUnsignedShort& operator=(const CSchemaUnsignedShort&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator unsigned short();
  operator unsigned short() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaUnsignedShort& other) const;
  bool operator!=(const CSchemaUnsignedShort& other) const;
  ///@}

 protected:
  unsigned short m_nValue = 0;  ///< the value
};

/// xs:int: a 32-bit signed integer.
/// The member and every result stay 32 bits wide where long is wider: a long outside that
/// range keeps its low 32 bits.
class WAGEMILL_EXPORT CSchemaInt : public CSchemaType {
 public:
  /// 0.
  CSchemaInt() = default;
  /// Holds the value's low-order 32 bits.
  CSchemaInt(long value);
  /// Parses the text as described at the top of this header.
  CSchemaInt(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaInt(S text) : CSchemaInt(CString(text)) {}
  /// A copy of the other's value.
  CSchemaInt(const CSchemaInt&) = default;
  /// A copy of the other's value.
  CSchemaInt& operator=(const CSchemaInt&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator long();
  operator long() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaInt& other) const;
  bool operator!=(const CSchemaInt& other) const;
  ///@}

 protected:
  std::int32_t m_nValue = 0;  ///< the value
};

/// xs:unsignedInt: a 32-bit unsigned integer.
/// The member and every result stay 32 bits wide where unsigned long is wider: a value outside
/// that range keeps its low 32 bits. Text from 0 up reads as its value up to 4294967295, larger
/// numbers give 4294967295; negative text saturates at -2147483648 and keeps its low 32 bits
/// ('-1' gives 4294967295).
class WAGEMILL_EXPORT CSchemaUnsignedInt : public CSchemaType {
 public:
  /// 0.
  CSchemaUnsignedInt() = default;
  /// Holds the value's low-order 32 bits.
  CSchemaUnsignedInt(unsigned long value);
  /// Parses the text as described at the top of this header.
  CSchemaUnsignedInt(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaUnsignedInt(S text) : CSchemaUnsignedInt(CString(text)) {}
  /// A copy of the other's value.
  CSchemaUnsignedInt(const CSchemaUnsignedInt&) = default;
  /// A copy of the other's value.
  CSchemaUnsignedInt& operator=(const CSchemaUnsignedInt&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator unsigned long();
  operator unsigned long() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaUnsignedInt& other) const;
  bool operator!=(const CSchemaUnsignedInt& other) const;
  ///@}

 protected:
  std::uint32_t m_nValue = 0;  ///< the value
};

/// xs:long: a 64-bit signed integer.
class WAGEMILL_EXPORT CSchemaLong : public CSchemaType {
 public:
  /// 0.
  CSchemaLong() = default;
  /// Holds the value.
  CSchemaLong(long long value);
  /// Parses the text as described at the top of this header.
  CSchemaLong(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaLong(S text) : CSchemaLong(CString(text)) {}
  /// A copy of the other's value.
  CSchemaLong(const CSchemaLong&) = default;
  /// A copy of the other's value.
  CSchemaLong& operator=(const CSchemaLong&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator long long();
  operator long long() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaLong& other) const;
  bool operator!=(const CSchemaLong& other) const;
  ///@}

 protected:
  long long m_nValue = 0;  ///< the value
};

/// xs:unsignedLong: a 64-bit unsigned integer.
/// Text from 0 up reads as its value up to 18446744073709551615, larger numbers give that
/// maximum; negative text saturates at the 64-bit signed minimum and keeps its low 64 bits
/// ('-1' gives 18446744073709551615).
class WAGEMILL_EXPORT CSchemaUnsignedLong : public CSchemaType {
 public:
  /// 0.
  CSchemaUnsignedLong() = default;
  /// Holds the value.
  CSchemaUnsignedLong(unsigned long long value);
  /// Parses the text as described at the top of this header.
  CSchemaUnsignedLong(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaUnsignedLong(S text) : CSchemaUnsignedLong(CString(text)) {}
  /// A copy of the other's value.
  CSchemaUnsignedLong(const CSchemaUnsignedLong&) = default;
  /// A copy of the other's value.
  CSchemaUnsignedLong& operator=(const CSchemaUnsignedLong&) = default;

  ///@{
  /// The decimal text of the value.
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The value.
  virtual operator unsigned long long();
  operator unsigned long long() const;
  ///@}

  ///@{
  /// Equal when the values are.
  bool operator==(const CSchemaUnsignedLong& other) const;
  bool operator!=(const CSchemaUnsignedLong& other) const;
  ///@}

 protected:
  unsigned long long m_nValue = 0;  ///< the value
};

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_INTEGERS_H_
