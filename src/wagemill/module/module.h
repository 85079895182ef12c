/// \file
/// Module hooks of libwagemill. They take nothing, return nothing and do nothing; hosts that
/// load the library dynamically may call them around its use.
#ifndef WAGEMILL_MODULE_MODULE_H_
#define WAGEMILL_MODULE_MODULE_H_

#include "wagemill/module/export.h"

extern "C" {
/// Called once before the library's first use; does nothing.
WAGEMILL_EXPORT void WagemillInitMod();
/// Called once after the library's last use; does nothing.
WAGEMILL_EXPORT void WagemillTermMod();
}

#endif  // WAGEMILL_MODULE_MODULE_H_
