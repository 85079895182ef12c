/// \file
/// CString: the library's counted 8-bit string with value semantics. Its text is UTF-8.
#ifndef WAGEMILL_PLATFORM_CSTRING_H_
#define WAGEMILL_PLATFORM_CSTRING_H_

#include <string>

namespace nexloS {

/// The library's string: UTF-8 text in a std::string.
using CString = std::string;

}  // namespace nexloS

#endif  // WAGEMILL_PLATFORM_CSTRING_H_
