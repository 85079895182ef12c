// Schema value types: plain value objects that each hold one native value of an XML Schema
// built-in type and convert between it and its XML lexical text.
//
// Every value type is built from the text of an element or attribute (a constructor from
// CString) and gives its text back through operator CString(). Reading never fails: text that
// cannot be read gives the type's zero value (0, false, empty, or an invalid date). Numbers
// are read and written in the C locale's format (decimal point '.', no grouping) whatever
// locale the host has set. Values are copied, never shared, and carry no locks; distinct
// objects may be used on distinct threads.
//
// Every value class also reads through const objects (its conversions and getters have const
// overloads), is built from a std::string_view as from a CString, compares with == and != to
// values of its class (each class says what equal means) and writes its text to a stream.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

// Makes a constructor template take std::string_view and nothing else, so that a string literal
// keeps the const char* or CString constructor it had and 0 stays a number.
template <typename S>
using EnableIfStringView = std::enable_if_t<std::is_same_v<S, std::string_view>, int>;

// The abstract base of every value type. It holds nothing; values are passed by value and never
// deleted through a pointer to this base, so its destructor is neither virtual nor public.
class WAGEMILL_EXPORT CSchemaType {
 public:
  CSchemaType() = default;
  CSchemaType(const CSchemaType&) = default;
  CSchemaType(CSchemaType&&) = default;
  CSchemaType& operator=(const CSchemaType&) = default;
  CSchemaType& operator=(CSchemaType&&) = default;

  // The value's XML lexical text.
  virtual operator CString() = 0;

 protected:
  ~CSchemaType() = default;
};

// Writes the value's text, as operator CString gives it.
template <typename T, typename = std::enable_if_t<std::is_base_of_v<CSchemaType, T>>>
std::ostream& operator<<(std::ostream& os, const T& value) {
  return os << static_cast<CString>(value);
}

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_
