// The libxml2 bridge: libxml2's push parser, with the secure settings and the guards, building
// through the Builder what our reader declines.
#ifndef WAGEMILL_RUNTIME_DOM_DRIVER_H_
#define WAGEMILL_RUNTIME_DOM_DRIVER_H_

#include <functional>
#include <string_view>

#include "wagemill/runtime/dom/width.h"

namespace nexloS {
namespace dom {

class Builder;

// Our own failures, told apart from libxml2's error codes by their sign.
constexpr long kErrFile = -1;
constexpr long kErrDoctype = -2;
constexpr long kErrDepth = -3;
constexpr long kErrWidth = -4;
constexpr long kErrDeclined = -5;  // only when our reader is told to read alone

// Feeds the input, first and then the chunks from next() (empty at the end), to a push parser
// that builds into out. units says how the raw input encodes its characters.
void RunLibxml(Builder& out, std::string_view first, const std::function<std::string_view()>& next,
               bool from_string, Units units);

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_DRIVER_H_
