// Arbitrary edit sequences on two documents and a fragment: every checked step leaves each tree
// with consistent links (parents, siblings both ways, first and last child), refused steps change
// nothing that breaks that, and every document either is refused by the writer with a
// _com_error or writes out and reads back as the same tree (names by namespace, attributes by
// {namespace}local, text), whatever names, namespaces and declarations the edits gave it.
// Every step is made twice: on documents fresh from loading, whose layout text the elements
// keep, and on twins whose every list was walked at once (all their text is nodes). Both must
// show the same after every step, to whatever node a host holds, and every tree must hold the
// invariants of its storage (CheckTree).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "wagemill/platform/com_error.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/pool.h"
#include "wagemill/runtime/node.h"
#include "wagemill/runtime/xml_exception.h"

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

// Collects n and its descendants down to depth levels below it, checking nothing: containers
// deeper down stay as loading left them, with their layout text kept in the elements.
void Collect(const IXMLDOMNodePtr& n, std::vector<IXMLDOMNodePtr>* nodes, int depth) {
  nodes->push_back(n);
  if (depth == 0) return;
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling()) Collect(c, nodes, depth - 1);
}

// The tree as the writer must keep it: prefixes and declarations aside, adjacent text of one
// kind as one piece, empty text as none (as the reader builds it).
std::string Meaning(const IXMLDOMNodePtr& n) {
  std::string out;
  const nexloS::DOMNodeType type = n->nodeType();
  if (type == nexloS::NODE_ELEMENT) {
    out += "<{" + n->namespaceURI() + "}" + n->baseName();
    std::vector<std::string> attributes;
    nexloS::IXMLDOMNamedNodeMapPtr map = n->attributes();
    for (long i = 0; i < map->length(); ++i) {
      IXMLDOMNodePtr a = map->item(i);
      if (a->namespaceURI() == "http://www.w3.org/2000/xmlns/") continue;
      attributes.push_back(" {" + a->namespaceURI() + "}" + a->baseName() + "=" + a->text());
    }
    std::sort(attributes.begin(), attributes.end());
    for (const std::string& a : attributes) out += a;
    out += ">";
  } else if (type == nexloS::NODE_PROCESSING_INSTRUCTION) {
    // The writer puts its own declaration.
    return "<?" + n->nodeName() + (n->nodeName() == "xml" ? "" : " " + n->text()) + "?>";
  } else if (type == nexloS::NODE_COMMENT) {
    return "<!--" + n->text() + "-->";
  }
  std::string run;
  nexloS::DOMNodeType run_type = nexloS::NODE_TEXT;
  const auto flush = [&] {
    if (!run.empty()) out += (run_type == nexloS::NODE_TEXT ? "T(" : "C(") + run + ")";
    run.clear();
  };
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling()) {
    const nexloS::DOMNodeType t = c->nodeType();
    if (t == nexloS::NODE_TEXT || t == nexloS::NODE_CDATA_SECTION) {
      if (t != run_type) flush();
      run_type = t;
      run += c->text();
      continue;
    }
    flush();
    out += Meaning(c);
  }
  flush();
  return out + "/";
}

// Writes n, or nothing when the writer refuses it; anything but a _com_error escapes.
bool Written(const IXMLDOMNodePtr& n, std::string* text) {
  try {
    *text = n->xml();
    return true;
  } catch (const nexloS::_com_error& e) {
    FUZZ_CHECK(!e.Description().empty(), "a refusal without a reason");
    return false;
  }
}

// A successful write of a document reads back as the same tree, and is then a fixpoint.
void CheckRoundTrip(const nexloS::IXMLDOMDocumentPtr& d) {
  std::string text;
  if (!d->documentElement() || !Written(d, &text)) return;
  nexloS::IXMLDOMDocumentPtr back = nexloS::CreateXMLDOMDocument();
  FUZZ_CHECK(back->loadXML(text), text + " :: " + back->parseError()->reason());
  FUZZ_CHECK(Meaning(back) == Meaning(d), text + " :: " + Meaning(d) + " :: " + Meaning(back));
  const std::string again = back->xml();
  nexloS::IXMLDOMDocumentPtr third = nexloS::CreateXMLDOMDocument();
  FUZZ_CHECK(third->loadXML(again), again);
  FUZZ_CHECK(third->xml() == again, again);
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

// The choices of one step, taken from the input once and read again for each twin.
class Choices {
 public:
  explicit Choices(Input* in) {
    for (unsigned& b : m_bytes) b = in->Next();
  }
  unsigned Next() { return m_bytes[m_pos++ % std::size(m_bytes)]; }

 private:
  unsigned m_bytes[24] = {};
  std::size_t m_pos = 0;
};

const char* const kSeeds[] = {
    "<r xmlns='urn:a'><a>1</a><b x='y'><c/>t</b></r>",
    ("<s>\n  <!--c-->\n  <d>2</d>\n  <m>\n    <x>1</x>\n    <y/>\n  </m>\n  <m>\n\t<x>2</x>text\n"
     "  </m>\n</s>"),
    // elements with one child and layout text before or after it only
    "<t>\n  <u>\n    <v/></u>\n  <w><x/>\n  </w>\n  <u>\n\t<v>1</v></u></t>",
    // a list long enough for lookups to remember what they found, of a few names in turn (last:
    // the fragment starts with it)
    ("<l>\n"
     "  <a/><b>1</b><a>2</a>\n"
     "  <x>3</x><a/><c>5</c>\n"
     "  <b>6</b><a>7</a><m/>\n"
     "  <a>9</a><a>10</a><b>11</b>\n"
     "  <a/><x>13</x><a>14</a>\n"
     "  <c>15</c><b/><a>17</a>\n"
     "  <m>18</m><a>19</a><a/>\n"
     "  <b>21</b><a>22</a><x>23</x>\n"
     "  <a/><c>25</c><b>26</b>\n"
     "  <a>27</a><m/><a>29</a>\n"
     "  <a>30</a><b>31</b><a/>\n"
     "  <x>33</x><a>34</a><c>35</c>\n"
     "  <b/><a>37</a><m>38</m>\n"
     "  <a>39</a>\n"
     "</l>"),
};

// What one twin holds: its documents, a fragment, and nodes kept out of the trees or held while
// their trees change (or go).
struct World {
  bool walked = false;
  nexloS::IXMLDOMDocumentPtr docs[2];
  IXMLDOMNodePtr fragment;
  std::vector<IXMLDOMNodePtr> pool;
};

void Load(World* w, int i, const char* text) {
  w->docs[i] = nexloS::CreateXMLDOMDocument();
  FUZZ_CHECK(w->docs[i]->loadXML(text), "seed");
  std::vector<IXMLDOMNodePtr> ignored;
  if (w->walked) Check(w->docs[i], &ignored);
}

// Every tree of the twin holds its invariants (CheckTree), and so do the pools that hold them;
// a broken one stops the run.
void CheckTrees(const World& w, int step) {
  const std::string pools = nexloS::internal::CheckPools();
  FUZZ_CHECK(pools.empty(), "step " + std::to_string(step) + ": " + pools);
  const auto check = [step](const IXMLDOMNodePtr& n) {
    const std::string broken = nexloS::CheckTree(n);
    FUZZ_CHECK(broken.empty(), "step " + std::to_string(step) + ": " + broken);
  };
  for (const auto& d : w.docs) check(d);
  check(w.fragment);
  for (const IXMLDOMNodePtr& n : w.pool) check(n);
}

// What a host sees of a node without walking its lists.
std::string Seen(const IXMLDOMNodePtr& n) {
  std::string text;
  if (!Written(n, &text)) text = "refused";
  return text + "|" + n->text() + "|" + (n->hasChildNodes() ? "1" : "0") + "\n";
}

// Every node, depth first (this walks every list).
void Shape(const IXMLDOMNodePtr& n, std::string* out) {
  *out += n->nodeName() + "(";
  if (n->nodeType() != nexloS::NODE_ELEMENT) *out += n->text();
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling()) Shape(c, out);
  *out += ")";
}

// Finds children the way the typed classes do, which leaves kept layout text where it is: the
// only way to reach a node whose parent still keeps its layout folded.
class Lookup : public nexloS::CNode {
 public:
  explicit Lookup(nexloS::IXMLDOMDocumentPtr doc) : CNode(doc) {}
  Lookup(const Lookup& parent, IXMLDOMNodePtr n) : CNode(parent, std::move(n)) {}
  IXMLDOMNodePtr Child(const IXMLDOMNodePtr& n, const char* name, int index) const {
    const Lookup here(*this, n);
    return here.GetChildAt(Element, n->namespaceURI(), name, index);
  }
};
const char* child_names[] = {"a", "b", "c", "d", "m", "x", "y", "u", "v", "w"};

const char* names[] = {"e", "f", "p:g", "q:g", "xml:g", "p:xmlns", "xmlns"};
const char* uris[] = {"",
                      "urn:p",
                      "urn:q",
                      "http://www.w3.org/XML/1998/namespace",
                      "http://www.w3.org/2000/xmlns/",
                      " ",
                      "rel/path",
                      "urn:\xC3\xA9",
                      "urn:a#b#c",
                      "urn:a&b"};
const char* attributes[] = {"a",         "p:a",     "q:a",       "p:b",       "xml:lang",
                            "xmlns",     "xmlns:p", "xmlns:q",   "xmlns:xml", "xmlns:xmlns",
                            "xmlns:ns1", "ns1:a",   "xmlns:ns2", "q:xmlns",   "xml:space"};
const char* targets[] = {"pi", "xml", "XML", "xMl", "xml-stylesheet", "xmlfoo"};
const char* data_of[] = {"", "d", " d", "a?", "x\ry", "d "};

// One step on one twin; returns what a host sees afterwards of every node it could name.
std::string Step(World* w, Choices in, int step) {
  std::vector<IXMLDOMNodePtr> nodes;
  // Checking walks every list, which turns kept layout text into nodes; most steps look only
  // two levels down, so that edits also meet elements that still keep theirs.
  if (step % 8 == 7 || in.Next() % 4 == 0) {
    for (auto& d : w->docs) Check(d, &nodes);
    Check(w->fragment, &nodes);
  } else {
    for (auto& d : w->docs) Collect(d, &nodes, 2);
    Collect(w->fragment, &nodes, 2);
  }
  std::vector<IXMLDOMNodePtr>& pool = w->pool;
  for (const IXMLDOMNodePtr& extra : pool) nodes.push_back(extra);
  const auto pick = [&] { return nodes[in.Next() % nodes.size()]; };
  const auto choose = [&](const auto& list) { return list[in.Next() % std::size(list)]; };
  auto& docs = w->docs;
  std::string seen;
  try {
    switch (in.Next() % 18) {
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
            docs[in.Next() % 2]->createNode(nexloS::NODE_ELEMENT, choose(names), choose(uris)));
        break;
      case 6:
        if (nexloS::IXMLDOMElementPtr e{pick()}) e->setAttribute("k", "v");
        break;
      case 7:
        if (nexloS::IXMLDOMElementPtr e{pick()})
          e->setAttribute(choose(attributes), in.Next() % 2 ? choose(uris) : "v");
        break;
      case 8: {
        IXMLDOMNodePtr a = docs[in.Next() % 2]->createNode(nexloS::NODE_ATTRIBUTE,
                                                           choose(attributes), choose(uris));
        a->setText("w");
        if (nexloS::IXMLDOMElementPtr e{pick()}) e->attributes()->setNamedItem(a);
        break;
      }
      case 9:
        if (nexloS::IXMLDOMElementPtr e{pick()}) e->removeAttribute(choose(attributes));
        break;
      case 10:
        pool.push_back(
            docs[in.Next() % 2]->createProcessingInstruction(choose(targets), choose(data_of)));
        break;
      case 11: {
        // An element written alone reads back too, or is refused.
        std::string text;
        const IXMLDOMNodePtr n = pick();
        if (!Written(n, &text) || n->nodeType() != nexloS::NODE_ELEMENT) break;
        nexloS::IXMLDOMDocumentPtr back = nexloS::CreateXMLDOMDocument();
        FUZZ_CHECK(back->loadXML(text), text + " :: " + back->parseError()->reason());
        FUZZ_CHECK(Meaning(back->documentElement()) == Meaning(n), text);
        break;
      }
      case 12:
        CheckRoundTrip(docs[in.Next() % 2]);
        break;
      case 13: {
        // A document goes and a fresh load takes its place; held nodes outlive the old one.
        const unsigned which = in.Next();
        pool.push_back(pick());
        Load(w, static_cast<int>(which % 2), kSeeds[which / 2 % std::size(kSeeds)]);
        break;
      }
      case 14: {
        const IXMLDOMNodePtr n = pick();
        const char* name = choose(child_names);
        if (n->nodeType() == nexloS::NODE_ELEMENT)
          pool.push_back(Lookup(docs[0]).Child(
              n, name, static_cast<int>(in.Next() % 2 ? in.Next() % 2 : in.Next() % 24)));
        break;
      }
      case 15: {
        const IXMLDOMNodePtr n = pick();
        if (IXMLDOMNodePtr parent = n->parentNode()) parent->removeChild(n);
        break;
      }
      case 16: {
        // An edit at the child a lookup just found, as the typed insertions and removals make:
        // what the lookups remember of the list must follow it. The list is that of a node
        // picked, most often the long one.
        const IXMLDOMNodePtr n = pick()->parentNode();
        const char* name = choose(child_names);
        if (!n || n->nodeType() != nexloS::NODE_ELEMENT) break;
        const IXMLDOMNodePtr found =
            Lookup(docs[0]).Child(n, name, static_cast<int>(in.Next() % 24));
        const IXMLDOMNodePtr made =
            docs[in.Next() % 2]->createNode(nexloS::NODE_ELEMENT, name, n->namespaceURI());
        const unsigned edit = in.Next() % 3;
        if (edit == 0) n->insertBefore(made, found);
        if (edit == 1) pool.push_back(n->removeChild(found));
        if (edit == 2) pool.push_back(n->replaceChild(made, found));
        break;
      }
      default:
        pick()->firstChild();  // turns embedded text into a node
        break;
    }
    seen = "done\n";
  } catch (const nexloS::_com_error& e) {
    // refused steps are fine; the checks above run again on the next step
    seen = "refused " + e.Description() + "\n";
  } catch (const nexloS::CXmlException& e) {
    seen = "not found " + e.GetMessage() + "\n";
  }
  if (pool.size() > 32) pool.erase(pool.begin());
  for (const IXMLDOMNodePtr& n : nodes) seen += Seen(n);
  for (const IXMLDOMNodePtr& n : pool) seen += Seen(n);
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  World worlds[2];
  worlds[1].walked = true;
  for (World& w : worlds) {
    for (int i = 0; i < 2; ++i) Load(&w, i, kSeeds[i]);
    w.fragment = w.docs[0]->createDocumentFragment();
    nexloS::IXMLDOMDocumentPtr list = nexloS::CreateXMLDOMDocument();
    FUZZ_CHECK(list->loadXML(kSeeds[std::size(kSeeds) - 1]), "seed");
    std::vector<IXMLDOMNodePtr> ignored;
    if (w.walked) Check(list, &ignored);
    w.fragment->appendChild(list->documentElement());
  }
  for (int step = 0; in.More() && step < 64; ++step) {
    const Choices choices(&in);
    const std::string fresh = Step(&worlds[0], choices, step);
    const std::string walked = Step(&worlds[1], choices, step);
    for (const World& w : worlds) CheckTrees(w, step);
    FUZZ_CHECK(fresh == walked, "step " + std::to_string(step) + "\n" + fresh + "----\n" + walked);
  }
  std::string shapes[2];
  for (int i = 0; i < 2; ++i) {
    World& w = worlds[i];
    CheckTrees(w, 64);
    for (auto& d : w.docs) {
      std::vector<IXMLDOMNodePtr> nodes;
      Check(d, &nodes);
      CheckRoundTrip(d);
      Shape(d, &shapes[i]);
    }
    Shape(w.fragment, &shapes[i]);
    for (const IXMLDOMNodePtr& n : w.pool) Shape(n, &shapes[i]);
  }
  FUZZ_CHECK(shapes[0] == shapes[1], shapes[0] + "\n----\n" + shapes[1]);
  return 0;
}
