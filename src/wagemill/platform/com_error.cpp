#include "wagemill/platform/com_error.h"

#include <cstdio>
#include <utility>

namespace nexloS {

namespace {

// Raisers that know no more than the status still owe the user a sentence.
CString DefaultDescription(HRESULT hr) {
  switch (hr) {
    case E_POINTER:
      return "An empty reference was used";
    case E_OUTOFMEMORY:
      return "Out of memory";
    default:
      return CString();
  }
}

}  // namespace

_com_error::_com_error(HRESULT hr, CString description)
    : m_hr(hr),
      m_sDescription(description.empty() ? DefaultDescription(hr) : std::move(description)) {
  char status[32];
  std::snprintf(status, sizeof status, "HRESULT 0x%08X", static_cast<unsigned>(hr));
  m_sWhat = m_sDescription.empty() ? CString(status) : m_sDescription;
}

}  // namespace nexloS
