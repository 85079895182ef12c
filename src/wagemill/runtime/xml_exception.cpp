/*
 * Builds the failure text once, at construction, and stores it with the place already appended, so
 * what() and Describe return it unchanged. GetMessage goes the other way: it rebuilds the place
 * from the stored fields and cuts that many characters off the end.
 */
#include "wagemill/runtime/xml_exception.h"

#include <string>

namespace nexloS {
namespace {

// What Describe adds to the message; empty when there is no place.
CString Place(const CString& sParentPath, const CString& sNamespaceURI, const CString& sName,
              int nIndex) {
  // Without a name and a path the namespace and index are dropped too.
  if (sName.empty() && sParentPath.empty()) return CString();
  CString text = ": " + sName + "[" + std::to_string(nIndex) + "] in " +
                 (sParentPath.empty() ? CString("an element") : sParentPath);
  if (!sNamespaceURI.empty()) text += " (namespace " + sNamespaceURI + ")";
  return text;
}

}  // namespace

CXmlException::CXmlException(int nCode, const CString& sMessage)
    : m_nCode(nCode), m_sMessage(sMessage) {}
// Place gets the parameters, not the members: m_sMessage is declared, and so initialized, before
// the strings it describes.
CXmlException::CXmlException(int nCode, const CString& sMessage, const CString& sParentPath,
                             const CString& sNamespaceURI, const CString& sName, int nIndex)
    : m_nCode(nCode),
      m_sMessage(sMessage + Place(sParentPath, sNamespaceURI, sName, nIndex)),
      m_sParentPath(sParentPath),
      m_sNamespaceURI(sNamespaceURI),
      m_sName(sName),
      m_nIndex(nIndex) {}
CXmlException::CXmlException(const CXmlException& other) = default;
CXmlException& CXmlException::operator=(const CXmlException& other) = default;
CXmlException::~CXmlException() = default;

int CXmlException::GetCode() const { return m_nCode; }
CString CXmlException::GetMessage() const {
  // "Not found: SSN[0] in /A" has 23 characters and its place 14, which leaves the 9 of "Not
  // found". Any change to Place's inputs after construction would cut at the wrong spot.
  return m_sMessage.substr(
      0, m_sMessage.size() - Place(m_sParentPath, m_sNamespaceURI, m_sName, m_nIndex).size());
}
const char* CXmlException::what() const noexcept { return m_sMessage.c_str(); }

const CString& CXmlException::GetParentPath() const noexcept { return m_sParentPath; }
const CString& CXmlException::GetNamespaceURI() const noexcept { return m_sNamespaceURI; }
const CString& CXmlException::GetName() const noexcept { return m_sName; }
int CXmlException::GetIndex() const noexcept { return m_nIndex; }

CString CXmlException::Describe() const { return m_sMessage; }

}  // namespace nexloS
