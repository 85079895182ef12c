/// \file
/// Wagemill: typed access to PayrollFormInfo and W2Batch XML. Include this for everything.
#ifndef WAGEMILL_WAGEMILL_H_
#define WAGEMILL_WAGEMILL_H_

#include "wagemill/check/check.h"
#include "wagemill/check/rewrite.h"
#include "wagemill/module/export.h"
#include "wagemill/module/module.h"
#include "wagemill/platform/com_error.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/platform/ole_date_time.h"
#include "wagemill/runtime/child_range.h"
#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/node.h"
#include "wagemill/runtime/version.h"
#include "wagemill/runtime/xml_exception.h"
#include "wagemill/schema_types/schema_types.h"

// Every vocabulary's classes, through its umbrella header.
#define WAGEMILL_DESCRIPTOR_HEADER
#include "wagemill/vocabularies.def"
#undef WAGEMILL_DESCRIPTOR_HEADER

#endif  // WAGEMILL_WAGEMILL_H_
