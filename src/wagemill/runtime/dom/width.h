// The width guard and the encodings the first bytes of an input show, for the secure reading by
// libxml2 (driver.h) and for load, which tells by them whether our reader may read the input.
#ifndef WAGEMILL_RUNTIME_DOM_WIDTH_H_
#define WAGEMILL_RUNTIME_DOM_WIDTH_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "wagemill/runtime/dom/limits.h"

namespace nexloS {
namespace dom {

// How the bytes of the input encode characters, as far as finding markup needs to know.
enum class Units { kBytes, kUtf16Le, kUtf16Be, kUtf32Be, kUnscanned };

// The encoding the first bytes of a file show, or the reason it cannot be read. libxml2 reads
// UTF-16 only with a byte order mark or a declaration, and UTF-32 only big-endian without one;
// what it misreads is refused here, by name, rather than left to its "Document is empty".
Units DetectUnits(std::string_view head, std::string* refused);

// The scan of the raw input that refuses a start tag with more attributes or namespace
// declarations than the caps (limits.h) before libxml2 reads it, for input whose characters
// are encoded as units says.
class WidthGuard {
 public:
  explicit WidthGuard(Units units);
  ~WidthGuard();
  WidthGuard(const WidthGuard&) = delete;
  WidthGuard& operator=(const WidthGuard&) = delete;

  // Scans the next chunk. Returns false when a start tag goes over a cap; then *feed is how much
  // of the chunk comes before that tag and is still to be parsed.
  bool Scan(std::string_view chunk, std::size_t* feed);
  const std::string& Message() const;
  long Line() const;
  long Column() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// The refusal of the start tag qname over the cap on attributes or, with declarations, on
// namespace declarations.
std::string WidthRefusal(const std::string& qname, bool declarations);

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_WIDTH_H_
