// The vocabularies' schemas, compiled into the library (embed_schema.cmake writes the bodies).
#ifndef WAGEMILL_CHECK_INTERNAL_SCHEMAS_H_
#define WAGEMILL_CHECK_INTERNAL_SCHEMAS_H_

#include <string_view>

namespace nexloS {
namespace check {
namespace internal {

// The text of schemas/W2Batch.xsd and schemas/PayrollFormInfo.xsd as they were at build time.
std::string_view W2BatchSchemaText();
std::string_view PayrollFormInfoSchemaText();

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_SCHEMAS_H_
