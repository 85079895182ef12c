/*
 * Both hooks have empty bodies; C linkage keeps their names unmangled.
 */
#include "wagemill/module/module.h"

extern "C" {
void WagemillInitMod() {}
void WagemillTermMod() {}
}
