/// \file
/// _com_error: the exception for failed DOM calls and use of empty references, with the
/// HRESULT status codes the library raises.
#ifndef WAGEMILL_PLATFORM_COM_ERROR_H_
#define WAGEMILL_PLATFORM_COM_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

/// A status code: negative for failure.
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;                                       ///< success
constexpr HRESULT S_FALSE = 1;                                    ///< success, answering no
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);  ///< not implemented
constexpr HRESULT E_POINTER =
    static_cast<HRESULT>(0x80004003u);  ///< an empty reference or handle was used
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);          ///< unspecified failure
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);    ///< unexpected failure
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);  ///< access denied
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);   ///< out of memory
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);    ///< an argument is not valid

/// Thrown by value. An empty description of E_POINTER or E_OUTOFMEMORY is replaced by a sentence
/// naming what happened; what() gives the description, or the status in hex when there is none.
class WAGEMILL_EXPORT _com_error : public std::exception {
 public:
  /// The status and, optionally, what happened.
  explicit _com_error(HRESULT hr, CString description = CString());

  /// The status.
  HRESULT Error() const noexcept { return m_hr; }
  /// The description; may be empty.
  const CString& Description() const noexcept { return m_sDescription; }
  /// The description, or the status in hex when there is none.
  const char* what() const noexcept override { return m_sWhat.c_str(); }

 private:
  HRESULT m_hr;
  CString m_sDescription;
  CString m_sWhat;
};

}  // namespace nexloS

#endif  // WAGEMILL_PLATFORM_COM_ERROR_H_
