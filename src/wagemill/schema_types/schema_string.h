/// \file
/// CSchemaString and CSchemaBoolean: the XML Schema string and boolean types.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_STRING_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_STRING_H_

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/schema_types/schema_type.h"

namespace nexloS {

/// xs:string: text held verbatim, with no trimming, white-space normalisation or unescaping.
class WAGEMILL_EXPORT CSchemaString : public CSchemaType {
 public:
  /// The empty text.
  CSchemaString() = default;
  /// Holds the text exactly as given; a null pointer gives the empty text.
  CSchemaString(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaString(S text) : CSchemaString(CString(text)) {}
  /// The same from a C string; a null pointer reads as the empty text.
  CSchemaString(const char* text);
  /// A copy of the other's value.
  CSchemaString(const CSchemaString&) = default;
  /// A copy of the other's value.
  CSchemaString& operator=(const CSchemaString&) = default;
  ///@{
  /// Take the other's text; it is left empty.
  CSchemaString(CSchemaString&&) noexcept = default;
  CSchemaString& operator=(CSchemaString&&) noexcept = default;
  ///@}
  ~CSchemaString() = default;

  ///@{
  /// A copy of the text.
  operator CString() override;
  operator CString() const;
  ///@}

  /// The text itself, without a copy.
  const CString& str() const noexcept { return m_sValue; }

  ///@{
  /// Equal when the texts are, byte for byte.
  bool operator==(const CSchemaString& other) const;
  bool operator!=(const CSchemaString& other) const;
  ///@}
  ///@{
  /// Ordered as the texts are, byte for byte (as std::string orders them).
  bool operator<(const CSchemaString& other) const noexcept { return m_sValue < other.m_sValue; }
  bool operator>(const CSchemaString& other) const noexcept { return m_sValue > other.m_sValue; }
  bool operator<=(const CSchemaString& other) const noexcept { return m_sValue <= other.m_sValue; }
  bool operator>=(const CSchemaString& other) const noexcept { return m_sValue >= other.m_sValue; }
  ///@}

 protected:
  CString m_sValue;  ///< the text
};

/// xs:boolean. Only the texts "true" and "1" read as true (case-sensitive, untrimmed); every
/// other text, "TRUE" and " true" included, reads as false. Written as "true" or "false".
class WAGEMILL_EXPORT CSchemaBoolean : public CSchemaType {
 public:
  /// false.
  CSchemaBoolean() = default;
  /// Holds the value.
  CSchemaBoolean(bool value);
  /// Parses the text as above.
  CSchemaBoolean(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaBoolean(S text) : CSchemaBoolean(CString(text)) {}
  /// A string literal would silently convert to bool (so "false" would read as true); write
  /// CSchemaBoolean(CString("...")) to parse text.
  CSchemaBoolean(const char* text) = delete;
  /// A copy of the other's value.
  CSchemaBoolean(const CSchemaBoolean&) = default;
  /// A copy of the other's value.
  CSchemaBoolean& operator=(const CSchemaBoolean&) = default;

  ///@{
  /// "true" or "false".
  operator CString() override;
  operator CString() const;
  ///@}
  ///@{
  /// The flag.
  virtual operator bool();
  operator bool() const;
  ///@}

  ///@{
  /// Equal when the flags are.
  bool operator==(const CSchemaBoolean& other) const;
  bool operator!=(const CSchemaBoolean& other) const;
  ///@}

 protected:
  bool m_bValue = false;  ///< the flag
};

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_STRING_H_
