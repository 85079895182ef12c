#include "wagemill/runtime/version.h"

namespace nexloS {
namespace internal {

int BindingVersion2() noexcept { return kBindingVersion; }

}  // namespace internal
}  // namespace nexloS
