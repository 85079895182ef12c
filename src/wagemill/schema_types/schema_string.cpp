/*
 * Implements the construction, text conversion and equality of the string and boolean value
 * classes. Text enters through a constructor and leaves through operator CString, whose non-const
 * form forwards to the const one, so each conversion has a single implementation.
 */
#include "wagemill/schema_types/schema_string.h"

namespace nexloS {

CSchemaString::CSchemaString(const CString& text) : m_sValue(text) {}

CSchemaString::CSchemaString(const char* text) : m_sValue(text != nullptr ? text : "") {}

CSchemaString::operator CString() {
  // The cast to const selects the const overload; without it the call would resolve to this same
  // function and recurse without end.
  return static_cast<const CSchemaString&>(*this).operator CString();
}
CSchemaString::operator CString() const { return m_sValue; }

CSchemaBoolean::CSchemaBoolean(bool value) : m_bValue(value) {}

CSchemaBoolean::CSchemaBoolean(const CString& text) : m_bValue(text == "true" || text == "1") {}

CSchemaBoolean::operator CString() {
  return static_cast<const CSchemaBoolean&>(*this).operator CString();
}
CSchemaBoolean::operator CString() const { return m_bValue ? "true" : "false"; }

CSchemaBoolean::operator bool() {
  return static_cast<const CSchemaBoolean&>(*this).operator bool();
}
CSchemaBoolean::operator bool() const { return m_bValue; }

bool CSchemaString::operator==(const CSchemaString& other) const {
  return m_sValue == other.m_sValue;
}
bool CSchemaString::operator!=(const CSchemaString& other) const { return !(*this == other); }

bool CSchemaBoolean::operator==(const CSchemaBoolean& other) const {
  return m_bValue == other.m_bValue;
}
bool CSchemaBoolean::operator!=(const CSchemaBoolean& other) const { return !(*this == other); }

}  // namespace nexloS
