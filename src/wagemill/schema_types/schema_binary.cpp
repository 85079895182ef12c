/*
 * Converts between text and heap byte buffers for two value classes, one for base64 and one for
 * hexadecimal. Base64 text enters through the range form of Decode and leaves through EncodeBytes;
 * hexadecimal text enters through Init and leaves through the text conversion. CopyOf makes the
 * deep copies, and CheckedSize tests a computed length before it is narrowed to int and allocated.
 * Both classes keep a null m_pData together with m_nSize 0. The base64 class also records
 * ownership in m_bOwns, so its buffer is replaced only after Release, which frees nothing that was
 * borrowed.
 */
#include "wagemill/schema_types/schema_binary.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace nexloS {
namespace {

// Sizes are computed in 64 bits: the interface counts bytes and characters in int, and
// 4 * size / 3 overflows it long before memory runs out.
int CheckedSize(std::int64_t size, const char* what) {
  // Only the upper limit is tested, so the caller passes a count that is not negative. Callers
  // check before they allocate, so a throw leaks nothing.
  if (size > INT_MAX) throw std::length_error(what);
  return static_cast<int>(size);
}

// Array new here pairs with the delete[] in both classes. The size test must precede the cast,
// which would turn -1 into the largest size_t.
unsigned char* CopyOf(const unsigned char* data, int size) {
  if (data == nullptr || size <= 0) return nullptr;
  unsigned char* copy = new unsigned char[static_cast<std::size_t>(size)];
  std::memcpy(copy, data, static_cast<std::size_t>(size));
  return copy;
}

// '0' and an invalid character both return 0, so Init cannot tell them apart. For 'c' the result
// is 99 - 97 + 10 = 12.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// EncodeBytes indexes this with 6-bit values, 0 to 63, so the terminating zero at index 64 never
// reaches the text.
const char CSchemaBase64Binary::m_EncodeArray[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each alphabet character's 6-bit value, -1 for every other code ('=' included).
// clang-format off
const signed char CSchemaBase64Binary::m_DecodeArray[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 62, -1, -1, -1, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -1, -1, -1, -1, -1, -1,
    -1,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, -1,
    -1, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};
// clang-format on

CSchemaBase64Binary::CSchemaBase64Binary(const CString& text) {
  // The text's length sets the end, not a zero character, so an embedded zero is skipped and
  // decoding goes on behind it.
  Decode(text.data(), text.data() + text.size(), m_pData, m_nSize);
  m_bOwns = true;
}

CSchemaBase64Binary::CSchemaBase64Binary(const char* text) {
  // A null text leaves the default members in place; owning a null pointer is harmless, since
  // delete[] accepts it.
  if (text != nullptr) Decode(text, text + std::strlen(text), m_pData, m_nSize);
  m_bOwns = true;
}

CSchemaBase64Binary::CSchemaBase64Binary(unsigned char* data, int size, bool copy) {
  // SetData may call Release on this new object, which relies on the default member values:
  // nothing owned, nothing to free.
  SetData(data, size, copy);
}

// The copy owns its bytes even when the source borrows; taking over the source's flag would leak
// the new buffer.
CSchemaBase64Binary::CSchemaBase64Binary(const CSchemaBase64Binary& other)
    : m_nSize(other.m_pData != nullptr ? other.m_nSize : 0),
      m_pData(CopyOf(other.m_pData, other.m_nSize)),
      m_bOwns(true),
      m_nMaxLineLength(other.m_nMaxLineLength) {}

// The copy is taken before the old buffer goes, so that assigning an object to itself keeps
// its bytes instead of copying freed memory.
CSchemaBase64Binary& CSchemaBase64Binary::operator=(const CSchemaBase64Binary& other) {
  unsigned char* copy = CopyOf(other.m_pData, other.m_nSize);
  const int size = copy != nullptr ? other.m_nSize : 0;
  // An allocation failure in CopyOf has already left the function by now, with the old bytes
  // intact.
  Release();
  m_pData = copy;
  m_nSize = size;
  m_bOwns = true;
  m_nMaxLineLength = other.m_nMaxLineLength;
  return *this;
}

CSchemaBase64Binary::CSchemaBase64Binary(CSchemaBase64Binary&& other) noexcept
    : m_nSize(other.m_nSize),
      m_pData(other.m_pData),
      m_bOwns(other.m_bOwns),
      m_nMaxLineLength(other.m_nMaxLineLength) {
  // Without this reset both destructors would free the same buffer. The source keeps its line
  // length.
  other.m_pData = nullptr;
  other.m_nSize = 0;
  other.m_bOwns = false;
}

CSchemaBase64Binary& CSchemaBase64Binary::operator=(CSchemaBase64Binary&& other) noexcept {
  // Without this test Release would free the very buffer that is about to be taken over.
  if (this == &other) return *this;
  Release();
  m_pData = other.m_pData;
  m_nSize = other.m_nSize;
  m_bOwns = other.m_bOwns;
  m_nMaxLineLength = other.m_nMaxLineLength;
  other.m_pData = nullptr;
  other.m_nSize = 0;
  other.m_bOwns = false;
  return *this;
}

CSchemaBase64Binary::~CSchemaBase64Binary() { Release(); }

// Leaves the no-data state, so a second call does nothing. The line length is a setting, not data,
// and stays.
void CSchemaBase64Binary::Release() {
  if (m_bOwns) delete[] m_pData;
  m_pData = nullptr;
  m_nSize = 0;
  m_bOwns = false;
}

void CSchemaBase64Binary::SetData(unsigned char* data, int size, bool copy) {
  if (data == nullptr || size <= 0) {
    Release();
    return;
  }
  // Borrowing a buffer that is about to be freed would leave the object dangling; the bytes
  // are copied before the release instead.
  const bool own_buffer =
      m_bOwns && m_pData != nullptr && data >= m_pData && data < m_pData + m_nSize;
  // A pointer anywhere inside the owned buffer counts: with 4 bytes held, m_pData + 1 and size 3
  // are copied even if copy is false.
  if (copy || own_buffer) {
    // Copying comes before Release because data may point into the old buffer, and because a
    // failed allocation then leaves the object unchanged.
    unsigned char* bytes = CopyOf(data, size);
    Release();
    m_pData = bytes;
    m_bOwns = true;
  } else {
    Release();
    m_pData = data;
    m_bOwns = false;
  }
  // Set last, since Release has just zeroed it.
  m_nSize = size;
}

void CSchemaBase64Binary::SetMaxLineLength(int maxLineLength) { m_nMaxLineLength = maxLineLength; }

CSchemaBase64Binary::operator CString() {
  // The cast to const selects the other overload; without it this function would call itself.
  return static_cast<const CSchemaBase64Binary&>(*this).operator CString();
}
CSchemaBase64Binary::operator CString() const {
  char* text = nullptr;
  int length = 0;
  EncodeBytes(m_pData, m_nSize, text, length, m_nMaxLineLength);
  CString result;
  if (text != nullptr) {
    // The encoded text is a plain array that no destructor frees, so it must be deleted by hand if
    // the assignment throws.
    try {
      result.assign(text, static_cast<std::size_t>(length));
    } catch (...) {
      delete[] text;
      throw;
    }
    delete[] text;
  }
  return result;
}

void CSchemaBase64Binary::Encode(unsigned char* data, int size, char*& text, int& length,
                                 int maxLineLength) {
  EncodeBytes(data, size, text, length, maxLineLength);
}

void CSchemaBase64Binary::EncodeBytes(const unsigned char* data, int size, char*& text, int& length,
                                      int maxLineLength) {
  text = nullptr;
  length = 0;
  if (data == nullptr || size <= 0) return;
  const std::int64_t groups = size / 3;
  const int rest = size % 3;
  // This must match exactly what the loop and tail below write. For 58 bytes at line length 76
  // there are 19 groups and 1 byte left: 76 + 4 characters, plus one CR LF, make 82.
  std::int64_t total = 4 * groups + (rest != 0 ? 4 : 0);
  if (maxLineLength > 0) {
    // Rounds up to whole groups, so a limit of 6 gives 2 groups, or 8 characters. The cast comes
    // before the addition because a limit near INT_MAX would overflow int.
    const std::int64_t groups_per_line = (static_cast<std::int64_t>(maxLineLength) + 3) / 4;
    total += 2 * (groups / groups_per_line);
  }
  length = CheckedSize(total, "base64 text longer than INT_MAX characters");
  text = new char[static_cast<std::size_t>(total) + 1];
  char* out = text;
  std::int64_t line = 0;
  const unsigned char* in = data;
  // Each three bytes are split into four 6-bit indexes: "Man" is 4D 61 6E, which gives 19, 22, 5,
  // 46 and so "TWFu". After the loop, in points at the one or two bytes left over.
  for (std::int64_t g = 0; g < groups; ++g, in += 3) {
    *out++ = m_EncodeArray[in[0] >> 2];
    *out++ = m_EncodeArray[((in[0] & 0x03) << 4) | (in[1] >> 4)];
    *out++ = m_EncodeArray[((in[1] & 0x0F) << 2) | (in[2] >> 6)];
    *out++ = m_EncodeArray[in[2] & 0x3F];
    // Only full groups are counted here, in step with the CR LF count in total.
    if (maxLineLength > 0) {
      line += 4;
      if (line >= maxLineLength) {
        *out++ = '\r';
        *out++ = '\n';
        line = 0;
      }
    }
  }
  // The missing low bits are filled with zeros. "M" gives indexes 19 and 1 << 4 = 16, so "TQ==";
  // "Ma" ends with index 1 << 2 = 4, so "TWE=".
  if (rest == 1) {
    *out++ = m_EncodeArray[in[0] >> 2];
    *out++ = m_EncodeArray[(in[0] & 0x03) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (rest == 2) {
    *out++ = m_EncodeArray[in[0] >> 2];
    *out++ = m_EncodeArray[((in[0] & 0x03) << 4) | (in[1] >> 4)];
    *out++ = m_EncodeArray[(in[1] & 0x0F) << 2];
    *out++ = '=';
  }
  *out = '\0';
}

void CSchemaBase64Binary::Decode(const char* text, unsigned char*& data, int& size) {
  data = nullptr;
  size = 0;
  // This form stops at the first zero character, unlike the range form it calls.
  if (text != nullptr) Decode(text, text + std::strlen(text), data, size);
}

// The buffer is sized for the decoded bytes, counted first, rather than one byte per
// character: the result is the same and a text of more than INT_MAX characters still decodes.
void CSchemaBase64Binary::Decode(const char* text, const char* end, unsigned char*& data,
                                 int& size) {
  data = nullptr;
  size = 0;
  std::int64_t characters = 0;
  // The first pass counts alphabet characters with the same test as the second, so the buffer fits
  // exactly what is written.
  for (const char* p = text; p < end; ++p) {
    if (m_DecodeArray[static_cast<unsigned char>(*p)] >= 0) ++characters;
  }
  const int tail = static_cast<int>(characters % 4);
  // A character carries 6 bits, so a single one left over cannot fill a byte. "TWE=" has three
  // that count: 0 full groups and a tail of 3 give 2 bytes.
  const std::int64_t bytes = characters / 4 * 3 + (tail == 2 ? 1 : tail == 3 ? 2 : 0);
  if (bytes == 0) return;
  const int count = CheckedSize(bytes, "base64 data longer than INT_MAX bytes");
  unsigned char* out = new unsigned char[static_cast<std::size_t>(count)];
  data = out;
  size = count;
  std::uint32_t accumulator = 0;
  int pending = 0;
  for (const char* p = text; p < end; ++p) {
    // Where char is signed, a byte such as 0x80 would be a negative index without the cast to
    // unsigned char.
    const int value = m_DecodeArray[static_cast<unsigned char>(*p)];
    if (value < 0) continue;
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    // Four characters make 24 bits, taken out from the top; each cast keeps the low 8 bits of the
    // shifted value.
    if (++pending == 4) {
      *out++ = static_cast<unsigned char>(accumulator >> 16);
      *out++ = static_cast<unsigned char>(accumulator >> 8);
      *out++ = static_cast<unsigned char>(accumulator);
      accumulator = 0;
      pending = 0;
    }
  }
  // The unused low bits are shifted away: 4 of the 12 bits for two characters, 2 of the 18 for
  // three. "TQ" gives 19 * 64 + 16 = 1232, and 1232 >> 4 = 77, which is 'M'.
  if (pending == 2) {
    *out++ = static_cast<unsigned char>(accumulator >> 4);
  } else if (pending == 3) {
    *out++ = static_cast<unsigned char>(accumulator >> 10);
    *out++ = static_cast<unsigned char>(accumulator >> 2);
  }
}

CSchemaHexBinary::CSchemaHexBinary(const CString& text) { Init(text); }

// Init takes a CString, so a null pointer is replaced before one is built from it.
CSchemaHexBinary::CSchemaHexBinary(const char* text) { Init(text != nullptr ? text : ""); }

CSchemaHexBinary::CSchemaHexBinary(const CSchemaHexBinary& other)
    : m_nSize(other.m_pData != nullptr ? other.m_nSize : 0),
      m_pData(CopyOf(other.m_pData, other.m_nSize)) {}

// Copy first, then free: assigning an object to itself keeps its bytes.
CSchemaHexBinary& CSchemaHexBinary::operator=(const CSchemaHexBinary& other) {
  unsigned char* copy = CopyOf(other.m_pData, other.m_nSize);
  delete[] m_pData;
  m_pData = copy;
  m_nSize = copy != nullptr ? other.m_nSize : 0;
  return *this;
}

CSchemaHexBinary::CSchemaHexBinary(CSchemaHexBinary&& other) noexcept
    : m_nSize(other.m_nSize), m_pData(other.m_pData) {
  other.m_pData = nullptr;
  other.m_nSize = 0;
}

CSchemaHexBinary& CSchemaHexBinary::operator=(CSchemaHexBinary&& other) noexcept {
  // Without this test the delete below would free the bytes being moved.
  if (this == &other) return *this;
  delete[] m_pData;
  m_pData = other.m_pData;
  m_nSize = other.m_nSize;
  other.m_pData = nullptr;
  other.m_nSize = 0;
  return *this;
}

CSchemaHexBinary::~CSchemaHexBinary() { delete[] m_pData; }

CSchemaHexBinary::operator CString() {
  return static_cast<const CSchemaHexBinary&>(*this).operator CString();
}
CSchemaHexBinary::operator CString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  CString text;
  // Doubling in size_t avoids the int overflow that more than INT_MAX / 2 bytes would cause.
  text.reserve(2 * static_cast<std::size_t>(m_nSize));
  for (int i = 0; i < m_nSize; ++i) {
    text += kDigits[m_pData[i] >> 4];
    text += kDigits[m_pData[i] & 0x0F];
  }
  return text;
}

void CSchemaHexBinary::Init(const CString& text) {
  // Halving drops an odd last digit. An oversized text throws here, before the members are
  // touched.
  const int size = CheckedSize(static_cast<std::int64_t>(text.size() / 2),
                               "hexBinary data longer than INT_MAX bytes");
  delete[] m_pData;
  // Cleared before the allocation, so that a failing new does not leave a freed pointer behind.
  m_pData = nullptr;
  m_nSize = 0;
  if (size == 0) return;
  m_pData = new unsigned char[static_cast<std::size_t>(size)];
  m_nSize = size;
  for (int i = 0; i < size; ++i) {
    // The shift binds tighter than the |, so the first digit gives the high half: "0a" is 0 << 4 |
    // 10 = 0x0A. The index is doubled in size_t because 2 * i can exceed int.
    m_pData[i] = static_cast<unsigned char>(HexDigit(text[2 * static_cast<std::size_t>(i)]) << 4 |
                                            HexDigit(text[2 * static_cast<std::size_t>(i) + 1]));
  }
}

bool CSchemaBase64Binary::operator==(const CSchemaBase64Binary& other) const {
  // Size 0 is settled first, since both pointers may then be null and memcmp needs valid ones.
  // Ownership plays no part.
  return m_nSize == other.m_nSize &&
         (m_nSize == 0 ||
          std::memcmp(m_pData, other.m_pData, static_cast<std::size_t>(m_nSize)) == 0);
}
bool CSchemaBase64Binary::operator!=(const CSchemaBase64Binary& other) const {
  return !(*this == other);
}

bool CSchemaHexBinary::operator==(const CSchemaHexBinary& other) const {
  return m_nSize == other.m_nSize &&
         (m_nSize == 0 ||
          std::memcmp(m_pData, other.m_pData, static_cast<std::size_t>(m_nSize)) == 0);
}
bool CSchemaHexBinary::operator!=(const CSchemaHexBinary& other) const { return !(*this == other); }

}  // namespace nexloS
