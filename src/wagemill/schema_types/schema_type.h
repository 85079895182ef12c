/// \file
/// Schema value types: plain value objects that each hold one native value of an XML Schema
/// built-in type and convert between it and its XML lexical text.
///
/// Every value type is built from the text of an element or attribute (a constructor from
/// CString) and gives its text back through operator CString(). Reading never fails: text that
/// cannot be read gives the type's zero value (0, false, empty, or an invalid date). Numbers
/// are read and written in the C locale's format (decimal point '.', no grouping) whatever
/// locale the host has set. Values are copied, never shared, and carry no locks; distinct
/// objects may be used on distinct threads.
///
/// Every value class also reads through const objects (its conversions and getters have const
/// overloads), is built from a std::string_view as from a CString, compares with == and != to
/// values of its class (each class says what equal means), gives its text through str() and
/// writes it to a stream. The classes whose value is ordered also have <, >, <= and >= (so they
/// serve as std::map keys); those with a number or a flag for their value compare with every
/// arithmetic type too ('member.GetRecNum() == 1'), as numbers, whatever the signedness.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

/// Makes a constructor template take std::string_view and nothing else, so that a string literal
/// keeps the const char* or CString constructor it had and 0 stays a number.
template <typename S>
using EnableIfStringView = std::enable_if_t<std::is_same_v<S, std::string_view>, int>;

/// The abstract base of every value type. It holds nothing; values are passed by value and never
/// deleted through a pointer to this base, so its destructor is neither virtual nor public.
class WAGEMILL_EXPORT CSchemaType {
 public:
  CSchemaType() = default;
  /// The base holds nothing; derived classes copy and move their values.
  CSchemaType(const CSchemaType&) = default;
  /// The base holds nothing; derived classes copy and move their values.
  CSchemaType(CSchemaType&&) = default;
  /// The base holds nothing; derived classes copy and move their values.
  CSchemaType& operator=(const CSchemaType&) = default;
  /// The base holds nothing; derived classes copy and move their values.
  CSchemaType& operator=(CSchemaType&&) = default;

  /// The value's XML lexical text.
  virtual operator CString() = 0;
  /// The same through a const object, for every class (through the slot above, which reads and
  /// never changes the value).
  CString str() const { return const_cast<CSchemaType*>(this)->operator CString(); }

 protected:
  ~CSchemaType() = default;
};

class CSchemaBoolean;
class CSchemaByte;
class CSchemaUnsignedByte;
class CSchemaShort;
class CSchemaUnsignedShort;
class CSchemaInt;
class CSchemaUnsignedInt;
class CSchemaLong;
class CSchemaUnsignedLong;
class CSchemaFloat;
class CSchemaDouble;
class CSchemaDecimal;
class CSchemaDay;
class CSchemaMonth;

namespace internal {

///@{
/// The native value of each class that holds a number or a flag, by the conversion it has;
/// declared only, for decltype. A restricted type finds its base class's.
bool NativeValueOf(const CSchemaBoolean&);
signed char NativeValueOf(const CSchemaByte&);  ///< xs:byte is signed where char is not
unsigned char NativeValueOf(const CSchemaUnsignedByte&);
short NativeValueOf(const CSchemaShort&);
unsigned short NativeValueOf(const CSchemaUnsignedShort&);
long NativeValueOf(const CSchemaInt&);
unsigned long NativeValueOf(const CSchemaUnsignedInt&);
long long NativeValueOf(const CSchemaLong&);
unsigned long long NativeValueOf(const CSchemaUnsignedLong&);
float NativeValueOf(const CSchemaFloat&);
double NativeValueOf(const CSchemaDouble&);
double NativeValueOf(const CSchemaDecimal&);
unsigned char NativeValueOf(const CSchemaDay&);
unsigned char NativeValueOf(const CSchemaMonth&);
///@}

template <typename V, typename = void>
struct HasNativeValue : std::false_type {};
template <typename V>
struct HasNativeValue<V, std::void_t<decltype(NativeValueOf(std::declval<const V&>()))>>
    : std::true_type {};

/// A value class V with a native value, compared with an arithmetic N.
template <typename V, typename N>
using EnableIfNative = std::enable_if_t<HasNativeValue<V>::value && std::is_arithmetic_v<N>, int>;
/// Two objects of one value class V with a native value.
template <typename V>
using EnableIfNativePair = std::enable_if_t<HasNativeValue<V>::value, int>;

template <typename V>
auto NativeValue(const V& value) {
  using Native = decltype(NativeValueOf(value));
  // Through the class's own conversion (char for xs:byte), then to the native type.
  using Conversion = std::conditional_t<std::is_same_v<Native, signed char>, char, Native>;
  return static_cast<Native>(static_cast<Conversion>(value));
}

///@{
/// a == b and a < b as the mathematical values compare: integers of mixed signedness are not
/// converted to unsigned first (so -1 < 0u), a floating-point operand compares as the built-in
/// operator does (NaN is neither equal nor ordered).
template <typename A, typename B>
constexpr bool NativeEqual(A a, B b) noexcept {
  if constexpr (std::is_integral_v<A> && std::is_integral_v<B>) {
    if constexpr (std::is_signed_v<A> && std::is_signed_v<B>) {
      return static_cast<long long>(a) == static_cast<long long>(b);
    } else if constexpr (std::is_signed_v<A>) {
      return a >= 0 && static_cast<unsigned long long>(a) == static_cast<unsigned long long>(b);
    } else if constexpr (std::is_signed_v<B>) {
      return b >= 0 && static_cast<unsigned long long>(a) == static_cast<unsigned long long>(b);
    } else {
      return static_cast<unsigned long long>(a) == static_cast<unsigned long long>(b);
    }
  } else {
    using Common = std::common_type_t<A, B>;
    return static_cast<Common>(a) == static_cast<Common>(b);
  }
}
template <typename A, typename B>
constexpr bool NativeLess(A a, B b) noexcept {
  if constexpr (std::is_integral_v<A> && std::is_integral_v<B>) {
    if constexpr (std::is_signed_v<A> && std::is_signed_v<B>) {
      return static_cast<long long>(a) < static_cast<long long>(b);
    } else if constexpr (std::is_signed_v<A>) {
      return a < 0 || static_cast<unsigned long long>(a) < static_cast<unsigned long long>(b);
    } else if constexpr (std::is_signed_v<B>) {
      return b >= 0 && static_cast<unsigned long long>(a) < static_cast<unsigned long long>(b);
    } else {
      return static_cast<unsigned long long>(a) < static_cast<unsigned long long>(b);
    }
  } else {
    using Common = std::common_type_t<A, B>;
    return static_cast<Common>(a) < static_cast<Common>(b);
  }
}
///@}

}  // namespace internal

///@{
/// A value with a native value against a number: these take the call that the class's own
/// operator== (through a converting constructor) and the built-in operator (through the
/// conversion to the native type) would otherwise tie for.
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator==(const V& value, N number) {
  return internal::NativeEqual(internal::NativeValue(value), number);
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator==(N number, const V& value) {
  return internal::NativeEqual(number, internal::NativeValue(value));
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator!=(const V& value, N number) {
  return !internal::NativeEqual(internal::NativeValue(value), number);
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator!=(N number, const V& value) {
  return !internal::NativeEqual(number, internal::NativeValue(value));
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator<(const V& value, N number) {
  return internal::NativeLess(internal::NativeValue(value), number);
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator<(N number, const V& value) {
  return internal::NativeLess(number, internal::NativeValue(value));
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator>(const V& value, N number) {
  return internal::NativeLess(number, internal::NativeValue(value));
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator>(N number, const V& value) {
  return internal::NativeLess(internal::NativeValue(value), number);
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator<=(const V& value, N number) {
  const auto native = internal::NativeValue(value);
  return internal::NativeLess(native, number) || internal::NativeEqual(native, number);
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator<=(N number, const V& value) {
  const auto native = internal::NativeValue(value);
  return internal::NativeLess(number, native) || internal::NativeEqual(number, native);
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator>=(const V& value, N number) {
  return number <= value;
}
template <typename V, typename N, internal::EnableIfNative<V, N> = 0>
bool operator>=(N number, const V& value) {
  return value <= number;
}
///@}

///@{
/// Two values of one class with a native value are ordered as their values are (NaN is
/// unordered, as for double keys of a std::map).
template <typename V, internal::EnableIfNativePair<V> = 0>
bool operator<(const V& a, const V& b) {
  return internal::NativeLess(internal::NativeValue(a), internal::NativeValue(b));
}
template <typename V, internal::EnableIfNativePair<V> = 0>
bool operator>(const V& a, const V& b) {
  return b < a;
}
template <typename V, internal::EnableIfNativePair<V> = 0>
bool operator<=(const V& a, const V& b) {
  const auto x = internal::NativeValue(a), y = internal::NativeValue(b);
  return internal::NativeLess(x, y) || internal::NativeEqual(x, y);
}
template <typename V, internal::EnableIfNativePair<V> = 0>
bool operator>=(const V& a, const V& b) {
  return b <= a;
}
///@}

/// Writes the value's text, as operator CString gives it.
template <typename T, typename = std::enable_if_t<std::is_base_of_v<CSchemaType, T>>>
std::ostream& operator<<(std::ostream& os, const T& value) {
  return os << static_cast<CString>(value);
}

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_
