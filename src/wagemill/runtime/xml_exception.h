/// \file
/// CXmlException: the runtime's own failures. The code is 0 wherever the library throws it;
/// the message tells the cases apart ("Not found", "Index out of range", "Index must be zero",
/// "Call SetRootElementName first", a parser's reason, a validation message).
#ifndef WAGEMILL_RUNTIME_XML_EXCEPTION_H_
#define WAGEMILL_RUNTIME_XML_EXCEPTION_H_

#include <cstdint>
#include <exception>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

/// Thrown by value; copies copy every member. A failed child lookup also says where it failed:
/// the element searched, the namespace URI and name sought and the index asked for.
class WAGEMILL_EXPORT CXmlException : public std::exception {
 public:
  /// The code (0 for the runtime's own failures) and the message.
  CXmlException(int nCode, const CString& sMessage);
  /// A failed lookup of the nIndex-th child sName in sNamespaceURI under the element at
  /// sParentPath ("/W2Batch/W2Member[2]": qualified names, a position from 1 where the element
  /// has siblings of its name).
  CXmlException(int nCode, const CString& sMessage, const CString& sParentPath,
                const CString& sNamespaceURI, const CString& sName, int nIndex);
  /// Copies every member.
  CXmlException(const CXmlException& other);
  /// Copies every member.
  CXmlException& operator=(const CXmlException& other);
  ~CXmlException() override;

  /// The code.
  int GetCode() const;
  /// A copy of the message.
  CString GetMessage() const;
  /// The text of Describe, so that a host logging std::exception::what() keeps the place.
  const char* what() const noexcept override;

  ///@{
  /// Where a lookup failed; empty, empty, empty and -1 for the other failures.
  const CString& GetParentPath() const noexcept;
  const CString& GetNamespaceURI() const noexcept;
  const CString& GetName() const noexcept;
  int GetIndex() const noexcept;
  ///@}
  /// The message followed by the place, for logs: "Not found: SSN[0] in /W2Batch/W2Member[2]
  /// (namespace http://www.wagemill.com/W2Batch)"; the message alone when there is no place.
  CString Describe() const;

 private:
  std::int32_t m_nCode;
  // The message with the place appended, as Describe and what() give it: what() must hand out
  // a pointer that lives as long as the exception, and the layout cannot take another string.
  CString m_sMessage;
  CString m_sParentPath;
  CString m_sNamespaceURI;
  CString m_sName;
  std::int32_t m_nIndex = -1;
};

}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_XML_EXCEPTION_H_
