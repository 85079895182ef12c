#include "wagemill/runtime/xml_exception.h"

namespace nexloS {

CXmlException::CXmlException(int nCode, const CString& sMessage)
    : m_nCode(nCode), m_sMessage(sMessage) {}
CXmlException::CXmlException(const CXmlException& other) = default;
CXmlException& CXmlException::operator=(const CXmlException& other) = default;
CXmlException::~CXmlException() = default;

int CXmlException::GetCode() const { return m_nCode; }
CString CXmlException::GetMessage() const { return m_sMessage; }

}  // namespace nexloS
