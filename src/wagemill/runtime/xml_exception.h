// CXmlException: the runtime's own failures. The code is 0 wherever the library throws it;
// the message tells the cases apart ("Not found", "Index out of range", "Index must be zero",
// "Call SetRootElementName first", a parser's reason, a validation message).
#ifndef WAGEMILL_RUNTIME_XML_EXCEPTION_H_
#define WAGEMILL_RUNTIME_XML_EXCEPTION_H_

#include <cstdint>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

// Thrown by value; copies copy both members.
class WAGEMILL_EXPORT CXmlException {
 public:
  CXmlException(int nCode, const CString& sMessage);
  CXmlException(const CXmlException& other);
  CXmlException& operator=(const CXmlException& other);
  ~CXmlException();

  int GetCode() const;
  // A copy of the message.
  CString GetMessage() const;

 private:
  std::int32_t m_nCode;
  CString m_sMessage;
};

}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_XML_EXCEPTION_H_
