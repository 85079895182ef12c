// A check that stops the fuzz target with a message, so that libFuzzer and the regression
// runner both report a broken property as a crash.
#ifndef WAGEMILL_FUZZ_FUZZ_CHECK_H_
#define WAGEMILL_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, detail)                                                        \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s [%s]\n", __FILE__, __LINE__, #condition, \
                   std::string(detail).c_str());                                             \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

#endif  // WAGEMILL_FUZZ_FUZZ_CHECK_H_
