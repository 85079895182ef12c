// Text escaped byte by byte as the writer must escape it, in content or in an attribute value:
// the expected side of the writer's tests and the text the fuzz targets put together.
#ifndef WAGEMILL_TESTS_SUPPORT_XML_ESCAPE_H_
#define WAGEMILL_TESTS_SUPPORT_XML_ESCAPE_H_

#include <string>

namespace wagemill_testing {

inline std::string Escaped(const std::string& text, bool in_attribute) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += in_attribute ? "&quot;" : "\"";
        break;
      case '\n':
        out += in_attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += in_attribute ? "&#9;" : "\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace wagemill_testing

#endif  // WAGEMILL_TESTS_SUPPORT_XML_ESCAPE_H_
