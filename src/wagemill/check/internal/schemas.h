// The vocabularies' schemas, compiled into the library (embed_schema.cmake writes the bodies).
#ifndef WAGEMILL_CHECK_INTERNAL_SCHEMAS_H_
#define WAGEMILL_CHECK_INTERNAL_SCHEMAS_H_

#include <string_view>

#include "wagemill/check/internal/descriptors.h"

namespace nexloS {
namespace check {
namespace internal {

// The text of each vocabulary's schema as it was at build time: <name>SchemaText().
#define WAGEMILL_DESCRIPTOR(name, ...) std::string_view name##SchemaText();
#include WAGEMILL_VOCABULARY_LIST
#undef WAGEMILL_DESCRIPTOR

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_SCHEMAS_H_
