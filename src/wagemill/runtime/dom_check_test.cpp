// CheckTree finds nothing wrong in every kind of sound tree: loaded with its layout kept or
// walked into nodes, edited beside kept layout, with embedded and long text, with indexed
// attributes, with remembered lookups, deep, wide, and reached from any of its nodes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/node.h"

namespace nexloS {
namespace {

using wagemill_testing::ExpectComError;

// A failed load is recorded but does not stop the case: the document comes back as it is, and the
// parser's reason is in the failure message.
IXMLDOMDocumentPtr Parse(const std::string& xml) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  EXPECT_TRUE(doc->loadXML(xml)) << doc->parseError()->reason();
  return doc;
}

// Every node below n, n included, attributes too.
void Every(const IXMLDOMNodePtr& n, std::vector<IXMLDOMNodePtr>* out) {
  // An explicit stack takes the place of recursion, so a deep tree costs heap and not call stack.
  // Children are pushed in order and popped from the end, so siblings come out reversed: for r
  // holding a then b, the order is r, b, a.
  std::vector<IXMLDOMNodePtr> pending{n};
  while (!pending.empty()) {
    IXMLDOMNodePtr m = pending.back();
    pending.pop_back();
    out->push_back(m);
    // Attributes go straight to out and never to pending, so nothing below an attribute is listed
    // in its own right.
    if (IXMLDOMNamedNodeMapPtr map = m->attributes())
      for (long i = 0; i < map->length(); ++i) out->push_back(map->item(i));
    for (IXMLDOMNodePtr c = m->firstChild(); c; c = c->nextSibling()) pending.push_back(c);
  }
}

// Checks n's tree in the middle of a case, after the step named.
void ExpectSound(const IXMLDOMNodePtr& n, const char* after) {
  // CheckTree describes what it finds and gives an empty string for a sound tree. The check is not
  // fatal, so later steps of the case still run, and the step named tells which edit a failure
  // followed.
  EXPECT_EQ(CheckTree(n), "") << "after " << after;
}

// Finds children the way the typed classes do: the lists are remembered, their layout kept.
class Lookup : public CNode {
 public:
  explicit Lookup(IXMLDOMDocumentPtr doc) : CNode(doc) {}
  Lookup(const Lookup& parent, IXMLDOMNodePtr n) : CNode(parent, std::move(n)) {}
  using CNode::AppendChildElement;
  using CNode::ChildCount;
  using CNode::GetChildAt;
  using CNode::InsertChildAt;
  using CNode::RemoveChildAt;
  using CNode::ReplaceChildAt;
};

// A default-constructed handle: a temporary element in the thread's shared fragment.
class Temporary : public CNode {
 public:
  Temporary() = default;
  using CNode::AppendChild;
  using CNode::AppendChildElement;
};

std::string LongList(int n) {
  std::string xml = "<r>";
  for (int i = 0; i < n; ++i) {
    // Every third element, starting with the first, is a b and the others are a: of 60, 20 are b
    // (0, 3, 6 and so on) and 40 are a.
    const std::string name = i % 3 ? "a" : "b";
    xml += "\n  <" + name + ">" + std::to_string(i) + "</" + name + ">";
  }
  return xml + "\n</r>";
}

TEST(DomCheck, FindsNothingWrongInSoundTrees) {
  // Each builds a tree and gives the nodes to check it from; the documents stay alive through
  // them.
  const struct {
    const char* what;
    // Runs inside the checking loop, under the trace of its case, so that failures in a step are
    // reported with the case's name.
    std::function<std::vector<IXMLDOMNodePtr>()> build;
  } cases[] = {
      {"a new document", [] { return std::vector<IXMLDOMNodePtr>{CreateXMLDOMDocument()}; }},
      {"loaded with its layout kept",
       [] {
         return std::vector<IXMLDOMNodePtr>{
             Parse("<r>\n  <a>\n    <b>1</b>\n  </a>\n\t<c/>\n  <!--k-->\n  <?p d?>\n</r>")};
       }},
      {"loaded, every node walked and reached",
       [] {
         std::vector<IXMLDOMNodePtr> nodes;
         // Puts a namespace declaration, a prefixed attribute, an empty attribute value, a CDATA
         // section between two texts and nodes outside the root into one tree.
         Every(Parse("<?p d?><r xmlns:p='urn:p' p:x='1'>\n  <a>t<![CDATA[c]]>u</a>\n  <p:b "
                     "y=''/>\n</r><!--end-->"),
               &nodes);
         return nodes;
       }},
      {"edited beside kept layout",
       [] {
         IXMLDOMDocumentPtr doc = Parse("<r>\n  <a/>\n  <b/>\n  <c>\n    <d/>\n  </c>\n</r>");
         Lookup root(doc);
         // The handles are taken before any edit, so the edits below work at nodes that are
         // already reached and held.
         IXMLDOMNodePtr a = root.GetChildAt(CNode::Element, "", "a", 0);
         IXMLDOMNodePtr c = root.GetChildAt(CNode::Element, "", "c", 0);
         IXMLDOMNodePtr d = Lookup(root, c).GetChildAt(CNode::Element, "", "d", 0);
         c->removeChild(d);  // c's only child goes, and the text beside it stays
         ExpectSound(doc, "an only child went");
         // This has to come before a is removed, since a is the reference child of the insertion.
         doc->documentElement()->insertBefore(doc->createElement("n"), a);
         ExpectSound(doc, "an insertion before a child keeping layout");
         doc->documentElement()->removeChild(a);
         // By now a and d have left the document, so each is checked apart from it, while c is
         // still inside.
         return std::vector<IXMLDOMNodePtr>{doc, a, d, c};
       }},
      {"embedded, short, long and very long text",
       [] {
         IXMLDOMDocumentPtr doc = Parse("<r><a>12345678</a><b>123456789</b><c/></r>");
         IXMLDOMNodePtr c = doc->documentElement()->lastChild();
         c->setText(std::string(70000, 'x'));
         IXMLDOMNodePtr t = doc->createNode(NODE_TEXT, "", "");
         t->setText(std::string(300, 'y'));
         doc->documentElement()->appendChild(t);
         // Given neither text nor parent, so it is checked as a tree of its own.
         IXMLDOMNodePtr empty = doc->createNode(NODE_TEXT, "", "");
         return std::vector<IXMLDOMNodePtr>{doc, c->firstChild(), empty};
       }},
      {"indexed attributes, edited and walked by position",
       [] {
         std::string xml = "<r";
         for (int i = 0; i < 40; ++i)
           xml += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
         IXMLDOMDocumentPtr doc = Parse(xml + "/>");
         IXMLDOMElementPtr r = doc->documentElement();
         EXPECT_EQ(r->getAttribute("a39"), "39");  // a walk this long builds the index
         ExpectSound(doc, "the index was built");
         IXMLDOMNamedNodeMapPtr map = r->attributes();
         // None of the edits below touches this attribute, so the handle must stay sound while its
         // neighbours come and go.
         IXMLDOMNodePtr fifth = map->item(5);
         ExpectSound(doc, "item");
         r->setAttribute("n", "v");
         ExpectSound(doc, "setAttribute");
         r->removeAttribute("a0");
         ExpectSound(doc, "removeAttribute");
         // It bears the name of an attribute already there, so setNamedItem replaces that one and
         // the count stays the same.
         IXMLDOMNodePtr replacement = doc->createNode(NODE_ATTRIBUTE, "a7", "");
         map->setNamedItem(replacement);
         ExpectSound(doc, "setNamedItem");
         IXMLDOMNodePtr taken = map->removeNamedItem("a8");
         ExpectSound(doc, "removeNamedItem");
         // The result is dropped: the call is made for what a walk by position leaves behind after
         // the edits. One attribute was added and two were removed, so 39 remain and 20 is in
         // range.
         map->item(20);
         return std::vector<IXMLDOMNodePtr>{doc, fifth, replacement, taken};
       }},
      {"remembered lookups, then edits at them",
       [] {
         IXMLDOMDocumentPtr doc = Parse(LongList(60));
         Lookup root(doc);
         EXPECT_EQ(root.ChildCount(CNode::Element, "", "a"), 40);
         root.GetChildAt(CNode::Element, "", "b", 10);
         ExpectSound(doc, "lookups");
         root.InsertChildAt(CNode::Element, "", "a", 5, "new");
         ExpectSound(doc, "an insertion");
         // Index 6 is the neighbour of the element just inserted at 5, so the two edits touch. It
         // is the a holding 8, which had index 5 in the loaded list.
         IXMLDOMNodePtr replaced = root.ReplaceChildAt(CNode::Element, "", "a", 6, "other");
         ExpectSound(doc, "a replacement");
         IXMLDOMNodePtr removed = root.RemoveChildAt(CNode::Element, "", "b", 3);
         // Looks up again in the edited list. The inserted a shifts the later ones by one, so
         // index 30 now gives the element holding 44, where it gave 46 as loaded.
         root.GetChildAt(CNode::Element, "", "a", 30);
         return std::vector<IXMLDOMNodePtr>{doc, replaced, removed};
       }},
      {"an element's content handed to a new element",
       [] {
         IXMLDOMDocumentPtr source =
             Parse("<s><M a='1' b='2'>\n  <v>1</v>\n  <w/>\n</M><N>text</N></s>");
         IXMLDOMDocumentPtr target = Parse("<r>\n  <x/>\n</r>");
         Lookup from(source), to(target);
         // M brings attributes, layout and child elements, while N below has only text, so both
         // shapes of content are handed over.
         Lookup member(from, from.GetChildAt(CNode::Element, "", "M", 0));
         Lookup text(from, from.GetChildAt(CNode::Element, "", "N", 0));
         to.AppendChildElement("", "M", member, IXMLDOMNodePtr());
         to.AppendChildElement("", "N", text, IXMLDOMNodePtr());
         // Both ends of the handover are checked, the two source elements included.
         return std::vector<IXMLDOMNodePtr>{source, target, member.GetDOMNode(), text.GetDOMNode()};
       }},
      {"a fragment with children, and a node in no tree",
       [] {
         IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
         IXMLDOMDocumentFragmentPtr f = doc->createDocumentFragment();
         f->appendChild(doc->createElement("a"));
         f->appendChild(doc->createNode(NODE_TEXT, "", ""));
         f->appendChild(doc->createProcessingInstruction("p", "d"));
         IXMLDOMElementPtr alone = doc->createElement("alone");
         alone->setAttribute("x", "1");
         return std::vector<IXMLDOMNodePtr>{f, f->firstChild(), alone,
                                            alone->getAttributeNode("x")};
       }},
      {"temporary elements held, emptied, moved out and put back",
       [] {
         Temporary keeper;  // the shared fragment stays while the others change
         IXMLDOMDocumentPtr target = Parse("<r/>");
         Lookup root(target);
         IXMLDOMNodePtr fragment = keeper.GetDOMNode()->parentNode();
         // The fragment takes index 0, so the element of pass i is at i + 1.
         std::vector<IXMLDOMNodePtr> nodes{fragment};
         // Pass 0 leaves its element alone, pass 1 has its content taken, pass 2 is removed from
         // the fragment, and pass 3 is removed and appended again. Each handle t ends with its
         // pass, while nodes keeps its element.
         for (int i = 0; i < 4; ++i) {
           Temporary t;
           t.AppendChild(CNode::Element, "", "v", "1");
           nodes.push_back(t.GetDOMNode());
           if (i == 1) root.AppendChildElement("", "m", t, IXMLDOMNodePtr());  // emptied
           if (i >= 2) fragment->removeChild(nodes.back());
           if (i == 3) fragment->appendChild(nodes.back());  // parked again
           ExpectSound(fragment, "a step on a temporary element");
         }
         IXMLDOMDocumentFragmentPtr other = target->createDocumentFragment();
         other->appendChild(nodes[3]);  // leaves the shared fragment for another
         nodes.push_back(other);
         return nodes;
       }},
      {"nodes held while their document goes",
       [] {
         IXMLDOMDocumentPtr doc = Parse("<r>\n  <a><b/></a>\n  <c/>\n</r>");
         Lookup root(doc);
         IXMLDOMNodePtr a = root.GetChildAt(CNode::Element, "", "a", 0);
         IXMLDOMNodePtr c = root.GetChildAt(CNode::Element, "", "c", 0);
         // Drops only this handle. The other locals go when the lambda returns, so the checks run
         // with nothing but the three returned nodes held.
         doc.Reset();
         return std::vector<IXMLDOMNodePtr>{a, c, a->firstChild()};
       }},
      {"deep, checked from the deepest node",
       [] {
         IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
         IXMLDOMNodePtr n = doc->appendChild(doc->createElement("d"));
         // Each pass steps down into the element just added, giving 100001 nested elements. A walk
         // that recursed once per level would need as many stack frames.
         for (int i = 0; i < 100000; ++i) n = n->appendChild(doc->createElement("d"));
         n->setText("leaf");
         // The deepest element comes first, so the first check starts at the bottom and not at the
         // document.
         return std::vector<IXMLDOMNodePtr>{n, doc};
       }},
      {"wide",
       [] {
         IXMLDOMDocumentPtr doc = Parse(LongList(20000));
         std::vector<IXMLDOMNodePtr> nodes{doc};
         nodes.push_back(doc->documentElement()->lastChild());
         return nodes;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector that build returns lives until the loop ends, so all nodes of a case stay held
    // while each is checked.
    for (const IXMLDOMNodePtr& n : c.build()) EXPECT_EQ(CheckTree(n), "") << n->nodeName();
  }
}

// An empty handle is an error of the caller and is thrown as one, not returned as a description of
// a faulty tree.
TEST(DomCheck, AnEmptyReferenceIsRefused) {
  ExpectComError([] { CheckTree(IXMLDOMNodePtr()); }, E_POINTER);
}

}  // namespace
}  // namespace nexloS
