// Arbitrary bytes as a document: parsing never crashes, and whatever parses is written out as a
// document that reads back and writes out to the same text; the loaded tree holds the invariants
// of its storage (CheckTree).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "wagemill/platform/com_error.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/pool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (!doc->loadXML(text)) {
    FUZZ_CHECK(!doc->parseError()->reason().empty(), text);
    FUZZ_CHECK(!doc->firstChild(), text);
    return 0;
  }
  const std::string broken = nexloS::CheckTree(doc);
  FUZZ_CHECK(broken.empty(), broken);
  const std::string pools = nexloS::internal::CheckPools();
  FUZZ_CHECK(pools.empty(), pools);
  std::string first;
  try {
    first = doc->xml();
  } catch (const nexloS::_com_error& e) {
    FUZZ_CHECK(false, "a parsed document could not be written: " + e.Description());
  }
  nexloS::IXMLDOMDocumentPtr again = nexloS::CreateXMLDOMDocument();
  FUZZ_CHECK(again->loadXML(first), first + " :: " + again->parseError()->reason());
  FUZZ_CHECK(again->xml() == first, first);
  if (nexloS::IXMLDOMElementPtr root = doc->documentElement())
    FUZZ_CHECK(root->text() == again->documentElement()->text(), first);
  return 0;
}
