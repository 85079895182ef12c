/// \file
/// The schema value types: every value class, with the value base CSchemaType and COleDateTime.
#ifndef WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPES_H_
#define WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPES_H_

#include "wagemill/platform/ole_date_time.h"
#include "wagemill/schema_types/schema_binary.h"
#include "wagemill/schema_types/schema_date_time.h"
#include "wagemill/schema_types/schema_decimal.h"
#include "wagemill/schema_types/schema_gregorian.h"
#include "wagemill/schema_types/schema_integers.h"
#include "wagemill/schema_types/schema_string.h"
#include "wagemill/schema_types/schema_type.h"

#endif  // WAGEMILL_SCHEMA_TYPES_SCHEMA_TYPES_H_
