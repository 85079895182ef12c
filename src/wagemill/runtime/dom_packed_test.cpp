// Leaves kept packed by loading against the nodes they stand for: each document is loaded with
// packing and without, and every lookup, the written text and the full tree must agree, with the
// tree's invariants holding before and after the walk that turns the leaves into nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dom_describe.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/dom/reader.h"
#include "wagemill/runtime/node.h"

namespace nexloS {
namespace {

using wagemill_testing::Outcome;

struct PackingOff {
  PackingOff() : before(internal::SetPacking(false)) {}
  ~PackingOff() { internal::SetPacking(before); }
  bool before;
};

IXMLDOMDocumentPtr Load(const std::string& text, bool pack) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  if (pack) {
    EXPECT_TRUE(doc->loadXML(text)) << doc->parseError()->reason();
  } else {
    PackingOff off;
    EXPECT_TRUE(doc->loadXML(text)) << doc->parseError()->reason();
  }
  return doc;
}

// The protected child operations the typed classes call.
class Node : public CNode {
 public:
  Node(CNode& rParent, IXMLDOMNodePtr spNode) : CNode(rParent, spNode) {}
  explicit Node(IXMLDOMDocumentPtr spDocument) : CNode(spDocument) {}
  using CNode::ChildCount;
  using CNode::GetChildAt;
  using CNode::GetChildTextAt;
  using CNode::HasChild;
};

// What the typed accessors read of one child name: count, presence, and the text or the failure
// at each index from -1 to one past the last.
std::string Lookups(Node& element, const std::string& ns, const std::string& name) {
  std::string out = "{" + ns + "}" + name + ": " +
                    std::to_string(element.ChildCount(CNode::Element, ns, name)) +
                    (element.HasChild(CNode::Element, ns, name) ? " has" : " none");
  const int count = element.ChildCount(CNode::Element, ns, name);
  for (int i = -1; i <= count; ++i) {
    try {
      out += " [" + element.GetChildTextAt(CNode::Element, ns, name, i) + "]";
    } catch (const CXmlException& e) {
      out += " !" + e.GetMessage();
    }
  }
  return out + "\n";
}

// Reads every element of the unpacked tree's shape in the other tree through lookups only, so
// that an element is asked about its children while they are still packed. Counts the elements
// found packed.
void Compare(Node unpacked, Node packed, std::string* a, std::string* b, int* packed_seen) {
  IXMLDOMNode* node = packed.GetDOMNode().GetInterfacePtr();
  if (dom::Impl::PackedOf(node)) ++*packed_seen;
  std::vector<std::pair<std::string, std::string>> names;
  for (IXMLDOMNodePtr c = unpacked.GetDOMNode()->firstChild(); c; c = c->nextSibling()) {
    if (c->nodeType() != NODE_ELEMENT) continue;
    const std::pair<std::string, std::string> name{c->namespaceURI(), c->nodeName()};
    bool known = false;
    for (const auto& n : names) known = known || n == name;
    if (!known) names.push_back(name);
  }
  names.push_back({"", "#text"});
  names.push_back({"urn:none", "missing"});
  for (const auto& [ns, name] : names) {
    if (name[0] == '#' || ns == "urn:none") continue;
    const int count = unpacked.ChildCount(CNode::Element, ns, name);
    for (int i = 0; i < count; ++i)
      Compare(Node(unpacked, unpacked.GetChildAt(CNode::Element, ns, name, i)),
              Node(packed, packed.GetChildAt(CNode::Element, ns, name, i)), a, b, packed_seen);
  }
  // After the children: reading a child's text makes nodes of its own leaves.
  for (const auto& [ns, name] : names) {
    *a += Lookups(unpacked, ns, name);
    *b += Lookups(packed, ns, name);
  }
}

struct Case {
  const char* what;
  std::string xml;
  int packed;  // elements loading keeps packed
};

std::string Leaves(int n, const std::string& value) {
  std::string out = "<r><m>";
  for (int i = 0; i < n; ++i)
    out += "<v" + std::to_string(i % 3) + ">" + value + "</v" + std::to_string(i % 3) + ">";
  return out + "</m></r>";
}

const Case kCases[] = {
    {"layout around leaves", "<r>\n  <m>\n    <a>1</a>\n    <b>x y</b>\n  </m>\n</r>\n", 1},
    {"empty and blank leaves", "<r><m><a/><b></b><c>  </c><d>\n</d></m></r>", 1},
    {"repeated names", "<r><m><a>1</a><a>2</a><b/><a>3</a></m><m><a>4</a></m></r>", 2},
    {"layout before the first leaf only", "<r><m>\n\t<a>1</a></m><n><a>2</a>\n</n></r>", 2},
    {"references in values", "<r><m><a>a&amp;b&#x41;&lt;</a><b>&#x10000;</b></m></r>", 1},
    {"namespaces", "<r xmlns='urn:a' xmlns:p='urn:b'><m><p:a>1</p:a><a>2</a></m></r>", 1},
    {"text after a leaf", "<r><m><a>1</a>tail</m></r>", 0},
    {"text before a leaf", "<r><m>head<a>1</a></m></r>", 0},
    {"white space that is no layout", "<r><m><a>1</a> \n <b>2</b></m></r>", 0},
    {"two layouts around a comment", "<r><m>\n  <a>1</a>\n  <!--c-->\n  <b>2</b>\n</m></r>", 0},
    {"an instruction among leaves", "<r><m><a>1</a><?p d?><b>2</b></m></r>", 0},
    {"a CDATA leaf", "<r><m><a><![CDATA[x]]></a><b>2</b></m></r>", 0},
    {"text then CDATA in a leaf", "<r><m><a>x<![CDATA[y]]></a></m></r>", 0},
    {"an empty CDATA leaf", "<r><m><a><![CDATA[]]></a><b>2</b></m></r>", 0},
    {"an empty CDATA after a leaf", "<r><m><a>1</a><![CDATA[]]></m></r>", 0},
    {"an attribute on a leaf", "<r><m><a k='v'>1</a><b>2</b></m></r>", 0},
    {"a declaration on a leaf", "<r><m><a xmlns='urn:w'>1</a></m></r>", 0},
    {"a leaf then an element", "<r><m><a>1</a><n><b>2</b>\n</n>\n</m></r>", 1},
    {"the root alone", "<a>x</a>", 0},
    {"as many leaves as a block holds", Leaves(32, "v"), 1},
    {"one leaf more", Leaves(33, "v"), 0},
    {"values as long as a block holds", Leaves(2, std::string(32767, 'x')), 1},
    {"values longer", Leaves(2, std::string(32768, 'x')), 0},
};

TEST(Packed, LoadingKeepsWhatNodesWouldHold) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    IXMLDOMDocumentPtr unpacked = Load(c.xml, false);
    IXMLDOMDocumentPtr packed = Load(c.xml, true);
    ASSERT_EQ(CheckTree(packed), "");
    std::string a, b;
    int packed_seen = 0;
    Node root_u(unpacked), root_p(packed);
    Compare(Node(root_u, unpacked->documentElement()), Node(root_p, packed->documentElement()), &a,
            &b, &packed_seen);
    EXPECT_EQ(a, b);
    EXPECT_EQ(packed_seen, c.packed);
    EXPECT_EQ(CheckTree(packed), "");
    const auto u = Outcome(unpacked, true), p = Outcome(packed, true);
    EXPECT_EQ(u.xml, p.xml);
    EXPECT_EQ(u.tree, p.tree);
    EXPECT_EQ(CheckTree(packed), "");
  }
}

// Edits that reach a packed element's children through the DOM see the nodes the leaves stand
// for, with their layout where it stood.
TEST(Packed, EditsSeeTheLeavesAsNodes) {
  const std::string xml = "<r>\n  <m>\n    <a>1</a>\n    <b>2</b>\n  </m>\n</r>";
  const auto edit = [](const IXMLDOMDocumentPtr& doc, int how) {
    IXMLDOMNodePtr m = doc->documentElement()->firstChild()->nextSibling();
    switch (how) {
      case 0:
        m->removeChild(m->lastChild()->previousSibling());
        break;
      case 1:
        m->insertBefore(doc->createElement("c"), m->firstChild());
        break;
      case 2:
        m->setText("t");
        break;
      case 3: {
        IXMLDOMDocumentPtr other = CreateXMLDOMDocument();
        other->appendChild(m);
        return other->xml() + "|" + doc->xml();
      }
      case 4:
        return std::to_string(m->hasChildNodes()) + m->text();
    }
    return doc->xml();
  };
  for (int how = 0; how < 5; ++how) {
    SCOPED_TRACE(how);
    IXMLDOMDocumentPtr packed = Load(xml, true);
    IXMLDOMNodePtr m = packed->documentElement()->firstChild()->nextSibling();
    ASSERT_NE(dom::Impl::PackedOf(m.GetInterfacePtr()), nullptr);
    EXPECT_EQ(edit(packed, how), edit(Load(xml, false), how));
    EXPECT_EQ(CheckTree(packed), "");
  }
}

// Writing reads the leaves where they are, byte for byte what their nodes would give, and leaves
// them packed.
TEST(Packed, WritingLeavesTheLeavesPacked) {
  for (const Case& c : kCases) {
    if (!c.packed) continue;
    SCOPED_TRACE(c.what);
    IXMLDOMDocumentPtr packed = Load(c.xml, true);
    const CString written = packed->xml();
    EXPECT_EQ(written, Load(c.xml, false)->xml());
    int still = 0;
    std::vector<IXMLDOMNode*> pending{packed->documentElement().GetInterfacePtr()};
    while (!pending.empty()) {
      IXMLDOMNode* n = pending.back();
      pending.pop_back();
      if (dom::Impl::PackedOf(n)) {
        ++still;
        continue;
      }
      for (IXMLDOMNode* k = dom::Impl::RawFirstChild(n); k; k = dom::Impl::Next(k))
        pending.push_back(k);
    }
    EXPECT_EQ(still, c.packed);
    EXPECT_EQ(CheckTree(packed), "");
  }
}

}  // namespace
}  // namespace nexloS
