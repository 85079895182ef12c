// Schema value types: plain value objects that each hold one native value of an XML Schema
// built-in type and convert between it and its XML lexical text.
//
// Every value type is built from the text of an element or attribute (a constructor from
// CString) and gives its text back through operator CString(). Reading never fails: text that
// cannot be read gives the type's zero value (0, false, empty, or an invalid date). Numbers
// are read and written in the C locale's format (decimal point '.', no grouping) whatever
// locale the host has set. Values are copied, never shared, and carry no locks; distinct
// objects may be used on distinct threads.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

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

}  // namespace nexloS

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPE_H_
