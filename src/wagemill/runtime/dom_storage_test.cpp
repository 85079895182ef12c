// The node storage behind the public head: every kind of node keeps its links where
// Impl::Parent and Next read them, the head's "owned" flag follows the parent through every
// change that moves a node (Release reads it in the parent's place), and a broken list stops a
// checked build before it is used.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/lookup.h"

namespace nexloS {
namespace {

using dom::Impl;

// The offset of T's links in a node made through the public API, which must be of kind T.
template <class T>
std::ptrdiff_t LinksOffset(IXMLDOMNode* n) {
  auto* node = static_cast<T*>(n);
  return reinterpret_cast<const char*>(&node->links) - reinterpret_cast<const char*>(n);
}

TEST(DomStorage, EveryKindKeepsItsLinksWhereTheAccessorsReadThem) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML("<r a='1'><!--c--><?p d?><![CDATA[x]]>t<e/></r>"));
  IXMLDOMElementPtr root = doc->documentElement();
  const IXMLDOMNodePtr attr = root->getAttributeNode("a");
  std::vector<IXMLDOMNodePtr> kids;
  for (IXMLDOMNodePtr c = root->firstChild(); c; c = c->nextSibling()) kids.push_back(c);
  ASSERT_EQ(kids.size(), 5u);
  const IXMLDOMNodePtr fragment(doc->createDocumentFragment());
  struct Case {
    IXMLDOMNode* node;
    DOMNodeType type;
    std::ptrdiff_t offset;
  };
  const Case cases[] = {
      {doc.GetInterfacePtr(), NODE_DOCUMENT, LinksOffset<dom::DocumentNode>(doc.GetInterfacePtr())},
      {fragment.GetInterfacePtr(), NODE_DOCUMENT_FRAGMENT,
       LinksOffset<dom::FragmentNode>(fragment.GetInterfacePtr())},
      {root.GetInterfacePtr(), NODE_ELEMENT, LinksOffset<dom::ElementNode>(root.GetInterfacePtr())},
      {attr.GetInterfacePtr(), NODE_ATTRIBUTE, LinksOffset<dom::Attr>(attr.GetInterfacePtr())},
      {kids[0].GetInterfacePtr(), NODE_COMMENT,
       LinksOffset<dom::CharData>(kids[0].GetInterfacePtr())},
      {kids[1].GetInterfacePtr(), NODE_PROCESSING_INSTRUCTION,
       LinksOffset<dom::ProcInstr>(kids[1].GetInterfacePtr())},
      {kids[2].GetInterfacePtr(), NODE_CDATA_SECTION,
       LinksOffset<dom::CharData>(kids[2].GetInterfacePtr())},
      {kids[3].GetInterfacePtr(), NODE_TEXT, LinksOffset<dom::CharData>(kids[3].GetInterfacePtr())},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.node->nodeType(), c.type);
    EXPECT_EQ(c.offset, static_cast<std::ptrdiff_t>(dom::kLinksAt)) << c.type;
  }
  // And what the accessors read there is the tree the public members show.
  EXPECT_EQ(Impl::Parent(kids[0].GetInterfacePtr()), root.GetInterfacePtr());
  EXPECT_EQ(Impl::Next(kids[0].GetInterfacePtr()), kids[1].GetInterfacePtr());
  EXPECT_EQ(Impl::RingPrev(kids[0].GetInterfacePtr()), kids[4].GetInterfacePtr());
  EXPECT_EQ(Impl::Parent(attr.GetInterfacePtr()), root.GetInterfacePtr());
  EXPECT_EQ(Impl::Parent(doc.GetInterfacePtr()), nullptr);
}

bool Owned(const IXMLDOMNodePtr& n) { return Impl::Flags(n.GetInterfacePtr()) & dom::kOwned; }

// Each edit leaves node where the expectation says; the flag must say the same, and the tree
// must hold (CheckTree compares the flag with the parent everywhere).
TEST(DomStorage, TheOwnedFlagFollowsTheParentThroughEveryMove) {
  struct Case {
    const char* name;
    std::function<IXMLDOMNodePtr(const IXMLDOMDocumentPtr& doc)> edit;  // returns the node moved
    bool owned;
  };
  const Case cases[] = {
      {"created", [](const IXMLDOMDocumentPtr& d) { return d->createNode(NODE_TEXT, "", ""); },
       false},
      {"appended",
       [](const IXMLDOMDocumentPtr& d) {
         return d->documentElement()->appendChild(d->createElement("n"));
       },
       true},
      {"removed",
       [](const IXMLDOMDocumentPtr& d) {
         return d->documentElement()->removeChild(d->documentElement()->firstChild());
       },
       false},
      {"replaced out",
       [](const IXMLDOMDocumentPtr& d) {
         const IXMLDOMElementPtr r = d->documentElement();
         return r->replaceChild(d->createElement("n"), r->lastChild());
       },
       false},
      {"moved to another parent",
       [](const IXMLDOMDocumentPtr& d) {
         const IXMLDOMElementPtr r = d->documentElement();
         return r->lastChild()->appendChild(r->firstChild());
       },
       true},
      {"out of a fragment inserted",
       [](const IXMLDOMDocumentPtr& d) {
         IXMLDOMDocumentFragmentPtr f = d->createDocumentFragment();
         IXMLDOMNodePtr n = f->appendChild(d->createElement("n"));
         d->documentElement()->appendChild(f);
         return n;
       },
       true},
      {"attribute set",
       [](const IXMLDOMDocumentPtr& d) {
         d->documentElement()->setAttribute("x", "1");
         return d->documentElement()->getAttributeNode("x");
       },
       true},
      {"attribute removed",
       [](const IXMLDOMDocumentPtr& d) {
         return d->documentElement()->attributes()->removeNamedItem("a");
       },
       false},
      {"attribute put",
       [](const IXMLDOMDocumentPtr& d) {
         IXMLDOMNodePtr a = d->createNode(NODE_ATTRIBUTE, "a", "");
         d->documentElement()->attributes()->setNamedItem(a);
         return a;
       },
       true},
      {"left by its tree",
       [](const IXMLDOMDocumentPtr& d) {
         IXMLDOMNodePtr kept = d->documentElement()->firstChild();
         d->loadXML("<other/>");
         return kept;
       },
       false},
  };
  for (const Case& c : cases) {
    IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
    ASSERT_TRUE(doc->loadXML("<r a='0'><b>1</b>\n  <c><d/></c></r>"));
    const IXMLDOMNodePtr n = c.edit(doc);
    ASSERT_TRUE(n) << c.name;
    EXPECT_EQ(Impl::Parent(n.GetInterfacePtr()) != nullptr, c.owned) << c.name;
    EXPECT_EQ(Owned(n), c.owned) << c.name;
    EXPECT_EQ(CheckTree(n), "") << c.name;
    EXPECT_EQ(CheckTree(doc), "") << c.name;
  }
}

TEST(DomStorage, CheckTreeFindsAFlagThatDisagreesWithTheParent) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML("<r><a/></r>"));
  IXMLDOMNode* a = doc->documentElement()->firstChild().GetInterfacePtr();
  const IXMLDOMNodePtr loose = doc->createElement("loose");
  Impl::SetParent(a, nullptr);  // the flag cleared, the parent kept
  dom::Impl::L(a).parent = doc->documentElement().GetInterfacePtr();
  EXPECT_NE(CheckTree(doc).find("without the flag"), std::string::npos) << CheckTree(doc);
  Impl::SetParent(a, doc->documentElement().GetInterfacePtr());
  EXPECT_EQ(CheckTree(doc), "");
  Impl::SetParent(loose.GetInterfacePtr(), doc.GetInterfacePtr());  // the flag set, no parent
  dom::Impl::L(loose.GetInterfacePtr()).parent = nullptr;
  EXPECT_NE(CheckTree(loose).find("flagged as in one"), std::string::npos) << CheckTree(loose);
  Impl::SetParent(loose.GetInterfacePtr(), nullptr);
  EXPECT_EQ(CheckTree(loose), "");
}

// Freeing a tree lets go of every node nothing else holds, whatever an element keeps (an
// attribute index, packed leaves, lookup entries, a string on the heap), and leaves each held
// node on its own, unflagged, with its content: ASan reports a node freed twice or lost.
TEST(DomStorage, FreeingATreeLeavesTheHeldNodesOnTheirOwn) {
  std::string wide = "<w";
  for (int i = 0; i < 40; ++i) wide += " a" + std::to_string(i) + "='v" + std::to_string(i) + "'";
  wide += "/>";
  const std::string text(40, 'x');  // too long to keep in place
  std::string many;                 // enough children for a lookup to be remembered
  for (int i = 0; i < 100; ++i) many += "<f/>";
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML("<r>" + wide + "<p><k>1</k><k>2</k></p><e>" + text +
                           "</e><m>t<?pi d?><i/></m>" + many + "</r>"));
  IXMLDOMElementPtr root = doc->documentElement();
  IXMLDOMElementPtr w(root->firstChild());
  // A walk past the first attributes gives the element its index.
  IXMLDOMNodePtr attr = w->getAttributeNode("a39");
  ASSERT_TRUE(attr);
  ASSERT_TRUE(Impl::Flags(w.GetInterfacePtr()) & dom::kIndexed);
  IXMLDOMNodePtr packed = w->nextSibling();
  ASSERT_TRUE(Impl::PackedOf(packed.GetInterfacePtr()));
  IXMLDOMNodePtr embedded = packed->nextSibling();
  ASSERT_TRUE(Impl::HasEmbeddedText(embedded.GetInterfacePtr()));
  IXMLDOMNodePtr mixed = embedded->nextSibling();
  IXMLDOMNodePtr leaf = mixed->lastChild();
  ASSERT_EQ(leaf->nodeName(), "i");
  // Lookups remember the root's list, to be freed with it.
  ASSERT_TRUE(dom::FindMatchingChild(root.GetInterfacePtr(), dom::ChildNameOf("", "f"), 90).node);
  ASSERT_TRUE(*Impl::Lookups(root.GetInterfacePtr()));
  w = nullptr;
  mixed = nullptr;
  root = nullptr;
  doc = nullptr;
  const struct {
    const char* name;
    IXMLDOMNode* node;
    std::string text;
  } cases[] = {
      {"an attribute of an indexed element", attr.GetInterfacePtr(), "v39"},
      {"a packed element", packed.GetInterfacePtr(), "12"},
      {"an element with text on the heap", embedded.GetInterfacePtr(), text},
      {"a child of a freed element", leaf.GetInterfacePtr(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.node->parentNode()) << c.name;
    EXPECT_FALSE(Impl::Flags(c.node) & (dom::kOwned | dom::kTemporary)) << c.name;
    EXPECT_FALSE(Impl::Next(c.node) || Impl::RingPrev(c.node)) << c.name;
    EXPECT_EQ(c.node->text(), c.text) << c.name;
    EXPECT_EQ(CheckTree(IXMLDOMNodePtr(c.node)), "") << c.name;
  }
}

#if WAGEMILL_ASSERTS_ON
// A node that claims a parent whose list does not hold it: moving it must stop at the broken
// invariant, not relink through a list it is not in.
TEST(DomStorageDeathTest, ABrokenListStopsACheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
        IXMLDOMElementPtr claimed = doc->createElement("claimed");
        IXMLDOMElementPtr n = doc->createElement("n");
        Impl::SetParent(n.GetInterfacePtr(), claimed.GetInterfacePtr());
        doc->createElement("other")->appendChild(n);
      },
      "storage invariant broken");
}
#endif

}  // namespace
}  // namespace nexloS
