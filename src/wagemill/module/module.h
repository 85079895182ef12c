// Module hooks of libwagemill. They take nothing, return nothing and do nothing; hosts that
// load the library dynamically may call them around its use.
#ifndef WAGEMILL_MODULE_MODULE_H_
#define WAGEMILL_MODULE_MODULE_H_

#include "wagemill/module/export.h"

extern "C" {
WAGEMILL_EXPORT void WagemillInitMod();
WAGEMILL_EXPORT void WagemillTermMod();
}

#endif  // WAGEMILL_MODULE_MODULE_H_
