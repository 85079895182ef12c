// _com_error: the exception for failed DOM calls and use of empty references, with the
// HRESULT status codes the library raises.
#ifndef WAGEMILL_PLATFORM_COM_ERROR_H_
#define WAGEMILL_PLATFORM_COM_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Thrown by value. An empty description of E_POINTER or E_OUTOFMEMORY is replaced by a sentence
// naming what happened; what() gives the description, or the status in hex when there is none.
class WAGEMILL_EXPORT _com_error : public std::exception {
 public:
  explicit _com_error(HRESULT hr, CString description = CString());

  HRESULT Error() const noexcept { return m_hr; }
  const CString& Description() const noexcept { return m_sDescription; }
  const char* what() const noexcept override { return m_sWhat.c_str(); }

 private:
  HRESULT m_hr;
  CString m_sDescription;
  CString m_sWhat;
};

}  // namespace nexloS

#endif  // WAGEMILL_PLATFORM_COM_ERROR_H_
