/*
 * Implements the integer value types, which turn text into a number of fixed width and back into
 * decimal text. Text goes through a parser that saturates, and the result is then cut to the width
 * of the member. The two unsigned types that are as wide as their parse width use
 * ParseUnsignedFullRange instead, to reach their upper half. Writing goes through Decimal for
 * every class. Each conversion operator comes as a pair, in which the non-const one forwards to
 * the const one, so the logic exists once.
 */
#include "wagemill/schema_types/schema_integers.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "wagemill/schema_types/internal/lexical.h"

namespace nexloS {
namespace {

// Every conversion to a narrower or unsigned type below goes through the unsigned type of the
// target width, which wraps by definition: the low-order bits are kept and nothing overflows.
template <typename Target, typename Source>
Target LowBits(Source value) {
  using Unsigned = std::make_unsigned_t<Target>;
  // For signed char, 200 becomes 0xC8 as unsigned char and then -56.
  return static_cast<Target>(static_cast<Unsigned>(value));
}

// Saturation comes before the narrowing in the constructors, and the order shows in the result:
// "3000000000" is held at 2147483647 and gives -1 in a byte, whereas its own low byte would give
// 0.
std::int32_t Parse32(const CString& text) {
  return internal::ParseInt32(text.data(), text.data() + text.size());
}

// The 64-bit parse serves CSchemaLong, whose member is just as wide, so nothing is cut off
// afterwards.
std::int64_t Parse64(const CString& text) {
  return internal::ParseInt64(text.data(), text.data() + text.size());
}

// The original capped these at the signed maximum of the parse width, so valid values of the
// upper half could not be read at all; non-negative text saturates at the type's own maximum.
template <typename Unsigned>
Unsigned ParseUnsignedFullRange(const CString& text, std::int64_t negative_floor) {
  // The sign and the magnitude arrive separately, which lets the upper half of the unsigned range
  // through. For the 64-bit type kMax is the largest uint64_t, so a number too long for 64 bits
  // has to come from the scan already held at that maximum.
  const internal::IntegerText t = internal::ScanInteger(text.data(), text.data() + text.size());
  constexpr std::uint64_t kMax = std::numeric_limits<Unsigned>::max();
  // For 32 bits, 3000000000 passes unchanged and 4294967296 becomes 4294967295.
  if (!t.bNegative) return static_cast<Unsigned>(t.nMagnitude > kMax ? kMax : t.nMagnitude);
  // Negative text saturates at the signed minimum of the parse width, then wraps.
  const std::uint64_t floor_magnitude = 0u - static_cast<std::uint64_t>(negative_floor);
  // The floor was negated as an unsigned number because the signed 64-bit minimum has no positive
  // counterpart. For the 32-bit type it is 2147483648, so "-2147483649" is cut back to that
  // magnitude.
  const std::uint64_t magnitude = t.nMagnitude > floor_magnitude ? floor_magnitude : t.nMagnitude;
  // Subtracting from zero wraps modulo 2^64 and the cast keeps the low bits: "-1" gives 4294967295
  // in 32 bits. A "-0" stays 0.
  return static_cast<Unsigned>(0u - magnitude);
}

template <typename T>
CString Decimal(T value) {
  // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters each,
  // so to_chars cannot run out of room and its error code needs no check.
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating NUL, so the end pointer has to mark the length.
  return CString(buffer, r.ptr);
}

}  // namespace

// Where char is unsigned, the values 128 to 255 are stored as -128 to -1.
CSchemaByte::CSchemaByte(char value) : m_nValue(LowBits<signed char>(value)) {}

CSchemaByte::CSchemaByte(const CString& text) : m_nValue(LowBits<signed char>(Parse32(text))) {}

// The cast to const selects the const overload. Without it the call would resolve to this same
// function and recurse without end. The other pairs below depend on the same cast.
CSchemaByte::operator CString() {
  return static_cast<const CSchemaByte&>(*this).operator CString();
}
CSchemaByte::operator CString() const { return Decimal(static_cast<int>(m_nValue)); }

CSchemaByte::operator char() { return static_cast<const CSchemaByte&>(*this).operator char(); }
CSchemaByte::operator char() const { return static_cast<char>(m_nValue); }

CSchemaUnsignedByte::CSchemaUnsignedByte(unsigned char value) : m_nValue(value) {}

// Parsing is signed even for this unsigned type, so "-1" wraps to 255 and "300" keeps 300 - 256 =
// 44.
CSchemaUnsignedByte::CSchemaUnsignedByte(const CString& text)
    : m_nValue(LowBits<unsigned char>(Parse32(text))) {}

CSchemaUnsignedByte::operator CString() {
  return static_cast<const CSchemaUnsignedByte&>(*this).operator CString();
}
CSchemaUnsignedByte::operator CString() const { return Decimal(static_cast<int>(m_nValue)); }

CSchemaUnsignedByte::operator unsigned char() {
  return static_cast<const CSchemaUnsignedByte&>(*this).operator unsigned char();
}
CSchemaUnsignedByte::operator unsigned char() const { return m_nValue; }

CSchemaShort::CSchemaShort(short value) : m_nValue(value) {}

// "40000" fits the 32-bit parse but not the member, and is stored as 40000 - 65536 = -25536.
CSchemaShort::CSchemaShort(const CString& text) : m_nValue(LowBits<short>(Parse32(text))) {}

CSchemaShort::operator CString() {
  return static_cast<const CSchemaShort&>(*this).operator CString();
}
CSchemaShort::operator CString() const { return Decimal(static_cast<int>(m_nValue)); }

CSchemaShort::operator short() { return static_cast<const CSchemaShort&>(*this).operator short(); }
CSchemaShort::operator short() const { return m_nValue; }

CSchemaUnsignedShort::CSchemaUnsignedShort(unsigned short value) : m_nValue(value) {}

// Text above 2147483647 saturates there first, and the low 16 bits of that number are all ones, so
// it gives 65535.
CSchemaUnsignedShort::CSchemaUnsignedShort(const CString& text)
    : m_nValue(LowBits<unsigned short>(Parse32(text))) {}

CSchemaUnsignedShort::operator CString() {
  return static_cast<const CSchemaUnsignedShort&>(*this).operator CString();
}
CSchemaUnsignedShort::operator CString() const { return Decimal(static_cast<int>(m_nValue)); }

CSchemaUnsignedShort::operator unsigned short() {
  return static_cast<const CSchemaUnsignedShort&>(*this).operator unsigned short();
}
CSchemaUnsignedShort::operator unsigned short() const { return m_nValue; }

// This matters where long has 64 bits: 5000000000 is stored as 5000000000 - 4294967296 =
// 705032704.
CSchemaInt::CSchemaInt(long value) : m_nValue(LowBits<std::int32_t>(value)) {}

// The parse result already has the member's width, so LowBits is not needed.
CSchemaInt::CSchemaInt(const CString& text) : m_nValue(Parse32(text)) {}

CSchemaInt::operator CString() { return static_cast<const CSchemaInt&>(*this).operator CString(); }
CSchemaInt::operator CString() const { return Decimal(m_nValue); }

CSchemaInt::operator long() { return static_cast<const CSchemaInt&>(*this).operator long(); }
CSchemaInt::operator long() const { return static_cast<long>(m_nValue); }

CSchemaUnsignedInt::CSchemaUnsignedInt(unsigned long value)
    : m_nValue(LowBits<std::uint32_t>(value)) {}

// Parse32 would stop at 2147483647. The floor passed here must be the 32-bit minimum: with the
// 64-bit one, "-2147483649" would wrap to 2147483647 instead of 2147483648.
CSchemaUnsignedInt::CSchemaUnsignedInt(const CString& text)
    : m_nValue(
          ParseUnsignedFullRange<std::uint32_t>(text, std::numeric_limits<std::int32_t>::min())) {}

CSchemaUnsignedInt::operator CString() {
  return static_cast<const CSchemaUnsignedInt&>(*this).operator CString();
}
CSchemaUnsignedInt::operator CString() const { return Decimal(m_nValue); }

CSchemaUnsignedInt::operator unsigned long() {
  return static_cast<const CSchemaUnsignedInt&>(*this).operator unsigned long();
}
CSchemaUnsignedInt::operator unsigned long() const { return static_cast<unsigned long>(m_nValue); }

CSchemaLong::CSchemaLong(long long value) : m_nValue(value) {}

CSchemaLong::CSchemaLong(const CString& text) : m_nValue(Parse64(text)) {}

CSchemaLong::operator CString() {
  return static_cast<const CSchemaLong&>(*this).operator CString();
}
CSchemaLong::operator CString() const { return Decimal(m_nValue); }

CSchemaLong::operator long long() {
  return static_cast<const CSchemaLong&>(*this).operator long long();
}
CSchemaLong::operator long long() const { return m_nValue; }

CSchemaUnsignedLong::CSchemaUnsignedLong(unsigned long long value) : m_nValue(value) {}

// With the 64-bit floor, negative text below the signed minimum gives 9223372036854775808.
CSchemaUnsignedLong::CSchemaUnsignedLong(const CString& text)
    : m_nValue(ParseUnsignedFullRange<unsigned long long>(
          text, std::numeric_limits<std::int64_t>::min())) {}

CSchemaUnsignedLong::operator CString() {
  return static_cast<const CSchemaUnsignedLong&>(*this).operator CString();
}
CSchemaUnsignedLong::operator CString() const { return Decimal(m_nValue); }

CSchemaUnsignedLong::operator unsigned long long() {
  return static_cast<const CSchemaUnsignedLong&>(*this).operator unsigned long long();
}
CSchemaUnsignedLong::operator unsigned long long() const { return m_nValue; }

// Equality looks at the stored value, after saturation and narrowing, so the texts "200" and "-56"
// compare equal as bytes, and so do "7" and "007". Each operator!= negates its operator==, which
// keeps the two consistent.
bool CSchemaByte::operator==(const CSchemaByte& other) const { return m_nValue == other.m_nValue; }
bool CSchemaByte::operator!=(const CSchemaByte& other) const { return !(*this == other); }

bool CSchemaUnsignedByte::operator==(const CSchemaUnsignedByte& other) const {
  return m_nValue == other.m_nValue;
}
bool CSchemaUnsignedByte::operator!=(const CSchemaUnsignedByte& other) const {
  return !(*this == other);
}

bool CSchemaShort::operator==(const CSchemaShort& other) const {
  return m_nValue == other.m_nValue;
}
bool CSchemaShort::operator!=(const CSchemaShort& other) const { return !(*this == other); }

bool CSchemaUnsignedShort::operator==(const CSchemaUnsignedShort& other) const {
  return m_nValue == other.m_nValue;
}
bool CSchemaUnsignedShort::operator!=(const CSchemaUnsignedShort& other) const {
  return !(*this == other);
}

// Two long values that differ only above bit 31 compare equal, since those bits were dropped on
// construction.
bool CSchemaInt::operator==(const CSchemaInt& other) const { return m_nValue == other.m_nValue; }
bool CSchemaInt::operator!=(const CSchemaInt& other) const { return !(*this == other); }

bool CSchemaUnsignedInt::operator==(const CSchemaUnsignedInt& other) const {
  return m_nValue == other.m_nValue;
}
bool CSchemaUnsignedInt::operator!=(const CSchemaUnsignedInt& other) const {
  return !(*this == other);
}

bool CSchemaLong::operator==(const CSchemaLong& other) const { return m_nValue == other.m_nValue; }
bool CSchemaLong::operator!=(const CSchemaLong& other) const { return !(*this == other); }

// "-1" and "18446744073709551615" compare equal here, because both are stored as the maximum.
bool CSchemaUnsignedLong::operator==(const CSchemaUnsignedLong& other) const {
  return m_nValue == other.m_nValue;
}
bool CSchemaUnsignedLong::operator!=(const CSchemaUnsignedLong& other) const {
  return !(*this == other);
}

}  // namespace nexloS
