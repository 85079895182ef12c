/*
 * Carries an XML error as a code and a message, optionally with its location: parent path,
 * namespace, name and index. Describe joins the location to the message, while what() gives the
 * message alone.
 */
#include "wagemill/runtime/xml_exception.h"

#include <string>

namespace nexloS {

CXmlException::CXmlException(int nCode, const CString& sMessage)
    : m_nCode(nCode), m_sMessage(sMessage) {}
CXmlException::CXmlException(int nCode, const CString& sMessage, const CString& sParentPath,
                             const CString& sNamespaceURI, const CString& sName, int nIndex)
    : m_nCode(nCode),
      m_sMessage(sMessage),
      m_sParentPath(sParentPath),
      m_sNamespaceURI(sNamespaceURI),
      m_sName(sName),
      m_nIndex(nIndex) {}
CXmlException::CXmlException(const CXmlException& other) = default;
CXmlException& CXmlException::operator=(const CXmlException& other) = default;
CXmlException::~CXmlException() = default;

int CXmlException::GetCode() const { return m_nCode; }
CString CXmlException::GetMessage() const { return m_sMessage; }
// The pointer refers to m_sMessage's own buffer, so it must not be used after this exception is
// destroyed or assigned to.
const char* CXmlException::what() const noexcept { return m_sMessage.c_str(); }

const CString& CXmlException::GetParentPath() const noexcept { return m_sParentPath; }
const CString& CXmlException::GetNamespaceURI() const noexcept { return m_sNamespaceURI; }
const CString& CXmlException::GetName() const noexcept { return m_sName; }
int CXmlException::GetIndex() const noexcept { return m_nIndex; }

CString CXmlException::Describe() const {
  // A name or a parent path is enough to print a location; an index or namespace alone is dropped.
  if (m_sName.empty() && m_sParentPath.empty()) return m_sMessage;
  // Message "Missing", name "item", index 2 and no parent path give "Missing: item[2] in an
  // element".
  CString text = m_sMessage + ": " + m_sName + "[" + std::to_string(m_nIndex) + "] in " +
                 (m_sParentPath.empty() ? CString("an element") : m_sParentPath);
  if (!m_sNamespaceURI.empty()) text += " (namespace " + m_sNamespaceURI + ")";
  return text;
}

}  // namespace nexloS
