// Arbitrary edit sequences on two documents and a fragment: every step leaves each tree with
// consistent links (parents, siblings both ways, first and last child), refused steps change
// nothing that breaks that, and every document still writes out and reads back with its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "wagemill/platform/com_error.h"
#include "wagemill/runtime/dom.h"

namespace {

using nexloS::IXMLDOMNodePtr;

// Walks the subtree of n checking its links; collects its nodes.
void Check(const IXMLDOMNodePtr& n, std::vector<IXMLDOMNodePtr>* nodes, int depth = 0) {
  FUZZ_CHECK(depth < 200, "tree too deep for the check");
  nodes->push_back(n);
  IXMLDOMNodePtr prev;
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling()) {
    FUZZ_CHECK(c->parentNode() == n, n->nodeName());
    FUZZ_CHECK(c->previousSibling() == prev, c->nodeName());
    Check(c, nodes, depth + 1);
    prev = c;
  }
  FUZZ_CHECK(n->lastChild() == prev, n->nodeName());
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_pos < m_size; }
  unsigned Next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  nexloS::IXMLDOMDocumentPtr docs[2] = {nexloS::CreateXMLDOMDocument(),
                                        nexloS::CreateXMLDOMDocument()};
  FUZZ_CHECK(docs[0]->loadXML("<r xmlns='urn:a'><a>1</a><b x='y'><c/>t</b></r>"), "seed");
  FUZZ_CHECK(docs[1]->loadXML("<s><!--c--><d>2</d></s>"), "seed");
  IXMLDOMNodePtr fragment = docs[0]->createDocumentFragment();
  std::vector<IXMLDOMNodePtr> pool = {fragment};
  const char* names[] = {"e", "f", "p:g"};
  for (int step = 0; in.More() && step < 64; ++step) {
    std::vector<IXMLDOMNodePtr> nodes;
    for (auto& d : docs) Check(d, &nodes);
    Check(fragment, &nodes);
    for (const IXMLDOMNodePtr& extra : pool) nodes.push_back(extra);
    const auto pick = [&] { return nodes[in.Next() % nodes.size()]; };
    try {
      switch (in.Next() % 8) {
        case 0:
          pick()->appendChild(pick());
          break;
        case 1:
          pick()->insertBefore(pick(), pick());
          break;
        case 2:
          pick()->replaceChild(pick(), pick());
          break;
        case 3:
          pool.push_back(pick()->removeChild(pick()));
          break;
        case 4:
          pick()->setText(std::string(in.Next() % 12, 'x'));
          break;
        case 5:
          pool.push_back(
              docs[in.Next() % 2]->createNode(nexloS::NODE_ELEMENT, names[in.Next() % 3], "urn:p"));
          break;
        case 6:
          if (nexloS::IXMLDOMElementPtr e{pick()}) e->setAttribute("k", "v");
          break;
        default:
          pick()->firstChild();  // turns embedded text into a node
          break;
      }
    } catch (const nexloS::_com_error&) {
      // refused steps are fine; the checks above run again on the next step
    }
    if (pool.size() > 32) pool.erase(pool.begin() + 1);
  }
  for (auto& d : docs) {
    std::vector<IXMLDOMNodePtr> nodes;
    Check(d, &nodes);
    const std::string text = d->xml();
    nexloS::IXMLDOMDocumentPtr back = nexloS::CreateXMLDOMDocument();
    if (d->documentElement()) {
      // Empty text nodes written as <e></e> read back as no child at all, so the text is a
      // fixpoint from the first re-read on, and the content is the same from the start.
      FUZZ_CHECK(back->loadXML(text), text + " :: " + back->parseError()->reason());
      FUZZ_CHECK(back->documentElement()->text() == d->documentElement()->text(), text);
      const std::string again = back->xml();
      nexloS::IXMLDOMDocumentPtr third = nexloS::CreateXMLDOMDocument();
      FUZZ_CHECK(third->loadXML(again), again);
      FUZZ_CHECK(third->xml() == again, again);
    }
  }
  return 0;
}
