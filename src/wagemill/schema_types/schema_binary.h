/// \file
/// The binary value types: xs:base64Binary and xs:hexBinary, each holding a byte buffer.
///
/// Unlike the other value types these own a heap buffer (array new, array delete), so they have
/// a virtual destructor and copy deeply. A CSchemaBase64Binary can also borrow a caller's buffer,
/// which it never frees. Neither reports a format error: base64 decoding skips every character
/// outside the alphabet, and invalid hexadecimal digits count as 0. An allocation failure
/// propagates as std::bad_alloc; data of more than INT_MAX bytes, or base64 text longer than
/// INT_MAX characters, throws std::length_error.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_BINARY_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_BINARY_H_

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/schema_types/schema_type.h"

namespace nexloS {

/// xs:base64Binary, in the alphabet of RFC 4648.
class WAGEMILL_EXPORT CSchemaBase64Binary : public CSchemaType {
 public:
  /// No data, size 0, maximum line length 0.
  CSchemaBase64Binary() = default;
  /// Decode the text into a buffer of its own (see Decode); a null pointer reads as the empty
  /// text. Maximum line length 0.
  CSchemaBase64Binary(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaBase64Binary(S text) : CSchemaBase64Binary(CString(text)) {}
  /// The same from a C string; a null pointer reads as the empty text.
  CSchemaBase64Binary(const char* text);
  /// Takes the bytes as SetData does. Maximum line length 0.
  CSchemaBase64Binary(unsigned char* data, int size, bool copy);
  /// A private copy of the other's bytes, also of a borrowed buffer, with its maximum line
  /// length.
  CSchemaBase64Binary(const CSchemaBase64Binary& other);
  /// Replaces the bytes by a private copy of the other's, and takes its maximum line length.
  CSchemaBase64Binary& operator=(const CSchemaBase64Binary& other);
  ///@{
  /// Take the other's buffer as it held it (owned or borrowed) and its maximum line length; the
  /// other is left with no data. Moving an object into itself changes nothing.
  CSchemaBase64Binary(CSchemaBase64Binary&& other) noexcept;
  CSchemaBase64Binary& operator=(CSchemaBase64Binary&& other) noexcept;
  ///@}
  /// Frees the buffer if the object owns it; a borrowed buffer is left alone.
  virtual ~CSchemaBase64Binary();

  /// Frees the buffer the object owned, then with copy true takes a private copy of the size
  /// bytes, with copy false borrows the caller's pointer, which must stay valid and unchanged
  /// while the object uses it. A null pointer or a size of 0 or less gives no data. Borrowing
  /// the object's own buffer takes a copy of it instead.
  void SetData(unsigned char* data, int size, bool copy);
  /// Line length for the text; 0 or less means no line breaks.
  void SetMaxLineLength(int maxLineLength);
  ///@{
  /// The bytes (null when there are none) and their number.
  unsigned char* GetData() const { return m_pData; }
  int GetSize() const { return m_nSize; }
  ///@}

  ///@{
  /// The base64 text of the bytes, with line breaks as Encode gives them.
  operator CString() override;
  operator CString() const;
  ///@}

  ///@{
  /// Equal when the bytes are; the line length only shapes the text.
  bool operator==(const CSchemaBase64Binary& other) const;
  bool operator!=(const CSchemaBase64Binary& other) const;
  ///@}

 protected:
  /// The base64 text of size bytes in a new buffer (freed by the caller with array delete),
  /// zero-terminated, and its length without the zero; a null buffer and length 0 for no bytes.
  /// Full groups of three bytes give four characters each; with a maximum line length above 0,
  /// CR LF follows every group that brings the line to that length or past it, so lines hold
  /// the smallest multiple of 4 not below it (76 gives lines of 76, 6 gives lines of 8) and a
  /// CR LF may end the text. The last one or two bytes give a padded group ("==" or "=") that
  /// does not count towards the line and is never followed by CR LF.
  void Encode(unsigned char* data, int size, char*& text, int& length, int maxLineLength);
  /// The bytes of base64 text in a new buffer owned by the caller, and their number. Characters
  /// outside the alphabet ('=', white space, bytes from 128 on) are skipped and a '=' does not
  /// end the data; every four characters give three bytes, a trailing two or three give one or
  /// two, a trailing single character is dropped. No bytes give a null buffer and size 0.
  void Decode(const char* text, unsigned char*& data, int& size);

  ///@{
  /// The alphabet in index order (with a terminating zero), and each character code's 6-bit
  /// value or -1 for codes outside the alphabet, '=' included.
  static const char m_EncodeArray[65];
  static const signed char m_DecodeArray[256];
  ///@}

  int m_nSize = 0;                   ///< the number of bytes
  unsigned char* m_pData = nullptr;  ///< the bytes; null without any
  bool m_bOwns = false;              ///< whether the object frees m_pData
  int m_nMaxLineLength = 0;          ///< the line length of the text written; 0: one line

 private:
  void Release();
  ///@{
  /// Encode's work, which needs no object, so that the const text conversion can use it.
  static void EncodeBytes(const unsigned char* data, int size, char*& text, int& length,
                          int maxLineLength);
  static void Decode(const char* text, const char* end, unsigned char*& data, int& size);
  ///@}
};

/// xs:hexBinary. The object always owns its buffer.
class WAGEMILL_EXPORT CSchemaHexBinary : public CSchemaType {
 public:
  /// No data, size 0.
  CSchemaHexBinary() = default;
  /// Parse the text with Init; a null pointer reads as the empty text.
  CSchemaHexBinary(const CString& text);
  /// The same from a std::string_view.
  template <typename S, EnableIfStringView<S> = 0>
  CSchemaHexBinary(S text) : CSchemaHexBinary(CString(text)) {}
  /// The same from a C string; a null pointer reads as the empty text.
  CSchemaHexBinary(const char* text);
  /// A private copy of the other's bytes.
  CSchemaHexBinary(const CSchemaHexBinary& other);
  /// Replaces the bytes by a private copy of the other's.
  CSchemaHexBinary& operator=(const CSchemaHexBinary& other);
  ///@{
  /// Take the other's buffer; the other is left with no data. Moving an object into itself
  /// changes nothing.
  CSchemaHexBinary(CSchemaHexBinary&& other) noexcept;
  CSchemaHexBinary& operator=(CSchemaHexBinary&& other) noexcept;
  ///@}
  /// Frees the buffer.
  virtual ~CSchemaHexBinary();

  ///@{
  /// The bytes (null when there are none) and their number.
  unsigned char* GetData() { return m_pData; }
  const unsigned char* GetData() const { return m_pData; }
  int GetSize() const { return m_nSize; }
  ///@}

  ///@{
  /// Two upper-case hexadecimal digits per byte, high four bits first ('0AFF'); the empty text
  /// for no data.
  operator CString() override;
  operator CString() const;
  ///@}

  ///@{
  /// Equal when the bytes are.
  bool operator==(const CSchemaHexBinary& other) const;
  bool operator!=(const CSchemaHexBinary& other) const;
  ///@}

 protected:
  /// Reads the text as pairs of digits, the first giving the high four bits, into a buffer of
  /// half the text's length; a last single character is ignored, and any character other than
  /// '0'-'9', 'a'-'f', 'A'-'F' counts 0 ('zz' gives one byte 0). Called on a new object only.
  void Init(const CString& text);

  int m_nSize = 0;                   ///< the number of bytes
  unsigned char* m_pData = nullptr;  ///< the bytes; null without any
};

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_BINARY_H_
