#include "wagemill/platform/com_error.h"

#include <cstdio>
#include <utility>

namespace nexloS {

_com_error::_com_error(HRESULT hr, CString description)
    : m_hr(hr), m_sDescription(std::move(description)) {
  char status[32];
  std::snprintf(status, sizeof status, "HRESULT 0x%08X", static_cast<unsigned>(hr));
  m_sWhat = m_sDescription.empty() ? CString(status) : m_sDescription;
}

}  // namespace nexloS
