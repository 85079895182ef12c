#include "wagemill/schema_types/schema_string.h"

namespace nexloS {

CSchemaString::CSchemaString(const CString& text) : m_sValue(text) {}

CSchemaString::CSchemaString(const char* text) : m_sValue(text != nullptr ? text : "") {}

CSchemaString::operator CString() { return m_sValue; }

CSchemaBoolean::CSchemaBoolean(bool value) : m_bValue(value) {}

CSchemaBoolean::CSchemaBoolean(const CString& text) : m_bValue(text == "true" || text == "1") {}

CSchemaBoolean::operator CString() { return m_bValue ? "true" : "false"; }

CSchemaBoolean::operator bool() { return m_bValue; }

}  // namespace nexloS
