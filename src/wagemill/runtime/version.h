/// \file
/// The version of the contract between generated vocabulary code and the runtime.
///
/// Code from tools/wagemill_gen.py carries the version it was generated for. Against runtime
/// headers of another version it does not compile (a static_assert in the vocabulary's
/// constants.h); against a library of another version it does not link, because every program
/// that includes a generated header calls a function whose name holds the version.
#ifndef WAGEMILL_RUNTIME_VERSION_H_
#define WAGEMILL_RUNTIME_VERSION_H_

#include "wagemill/module/export.h"

namespace nexloS {

/// The version these headers are; generated code checks it.
inline constexpr int kBindingVersion = 2;

namespace internal {

/// Defined only by a library built for binding version 2; returns 2.
WAGEMILL_EXPORT int BindingVersion2() noexcept;

}  // namespace internal
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_VERSION_H_
