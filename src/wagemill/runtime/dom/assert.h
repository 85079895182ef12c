// WAGEMILL_ASSERT(cond): an invariant the storage relies on, checked in Debug builds (NDEBUG not
// set) and in every sanitizer build (WAGEMILL_CHECKED, set by the build with WAGEMILL_SANITIZE),
// where a broken tree is what the tests and fuzzers hunt; compiled out in Release. A failure
// names the condition and where it stands on stderr and aborts: the tree is no longer one that
// any later step may be trusted with. Never installed.
#ifndef WAGEMILL_RUNTIME_DOM_ASSERT_H_
#define WAGEMILL_RUNTIME_DOM_ASSERT_H_

#if !defined(NDEBUG) || defined(WAGEMILL_CHECKED)
#define WAGEMILL_ASSERTS_ON 1
#else
#define WAGEMILL_ASSERTS_ON 0
#endif

#if WAGEMILL_ASSERTS_ON
#include <cstdio>
#include <cstdlib>

namespace nexloS {
namespace dom {

[[noreturn]] __attribute__((cold, noinline)) inline void AssertFailed(const char* cond,
                                                                      const char* file,
                                                                      int line) noexcept {
  std::fprintf(stderr, "%s:%d: storage invariant broken: %s\n", file, line, cond);
  std::fflush(stderr);
  std::abort();
}

}  // namespace dom
}  // namespace nexloS

#define WAGEMILL_ASSERT(cond)                   \
  (__builtin_expect(static_cast<bool>(cond), 1) \
       ? static_cast<void>(0)                   \
       : ::nexloS::dom::AssertFailed(#cond, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled, so that a condition cannot rot in Release.
#define WAGEMILL_ASSERT(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif

#endif  // WAGEMILL_RUNTIME_DOM_ASSERT_H_
