// A loaded document keeps the white space between its elements in the elements themselves until
// a host asks for the nodes. Whatever a host does, it must see what a tree of real text nodes
// shows: libxml2's own tree of the same text is the reference for the nodes, and a copy whose
// every list has been walked (which turns all kept text into nodes) for the edits. After every
// random edit each tree must also hold the invariants of its storage (CheckTree).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "wagemill/wagemill.h"

namespace nexloS {
namespace {

const char* const kDocuments[] = {
    "<r>\n  <a>\n    <b>1</b>\n    <c>2</c>\n  </a>\n  <a>\n    <b>3</b>\n  </a>\n</r>",
    "<r>\n\t<a/>\n\t\t<a>x</a>\n</r>",
    "<r>  \n  <a/> \n <a/>\n\n</r>",      // not layout: real nodes
    "<r>text<a/>\n  <b/>more<c/>\n</r>",  // mixed content
    "<r>\n  <!--c-->\n  <?p d?>\n  <a/>\n  <![CDATA[x]]>\n  <a/></r>",
    "<r>\n  </r>",      // only white space: embedded
    "<r><a/>   </r>",   // after the last child only
    "<r>    <a/></r>",  // before the first child only
    "<r><a/>\t<a/> <a/>\n<a/></r>",
    "<r>\n     <a>\n</a></r>",
    "<r>&#13;\n  <a/>&#13;\n</r>",  // carriage returns: real nodes
    "<p:r xmlns:p=\"urn:p\">\n  <p:a x=\"1\">\n    <b/>\n  </p:a>\n</p:r>",
};

std::string Repeated(char c, std::size_t n) { return std::string(n, c); }

// One line per node, depth first: kind, name and text of text-like nodes.
void Describe(const IXMLDOMNodePtr& n, int depth, std::string* out) {
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling()) {
    *out += std::string(static_cast<std::size_t>(depth), ' ') + c->nodeTypeString() + " " +
            std::string(c->nodeName());
    const DOMNodeType t = c->nodeType();
    if (t != NODE_ELEMENT) *out += " [" + std::string(c->text()) + "]";
    *out += "\n";
    if (t == NODE_ELEMENT) Describe(c, depth + 1, out);
  }
}

void Describe(xmlNodePtr n, int depth, std::string* out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    const auto* name = reinterpret_cast<const char*>(c->name);
    std::string kind, shown;
    switch (c->type) {
      case XML_ELEMENT_NODE:
        kind = "element";
        shown = c->ns && c->ns->prefix
                    ? std::string(reinterpret_cast<const char*>(c->ns->prefix)) + ":" + name
                    : name;
        break;
      case XML_TEXT_NODE:
        kind = "text";
        shown = "#text";
        break;
      case XML_CDATA_SECTION_NODE:
        kind = "cdatasection";
        shown = "#cdata-section";
        break;
      case XML_COMMENT_NODE:
        kind = "comment";
        shown = "#comment";
        break;
      case XML_PI_NODE:
        kind = "processinginstruction";
        shown = name;
        break;
      default:
        continue;
    }
    *out += std::string(static_cast<std::size_t>(depth), ' ') + kind + " " + shown;
    if (c->type != XML_ELEMENT_NODE) {
      xmlChar* content = xmlNodeGetContent(c);
      *out += " [" + std::string(content ? reinterpret_cast<const char*>(content) : "") + "]";
      xmlFree(content);
    }
    *out += "\n";
    if (c->type == XML_ELEMENT_NODE) Describe(c, depth + 1, out);
  }
}

std::string DescribeWithLibxml2(const std::string& xml) {
  xmlDocPtr doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  std::string out;
  if (doc) Describe(reinterpret_cast<xmlNodePtr>(doc), 0, &out);
  xmlFreeDoc(doc);
  return out;
}

IXMLDOMDocumentPtr Load(const std::string& xml) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  EXPECT_TRUE(doc->loadXML(xml)) << doc->parseError()->reason() << "\n" << xml;
  return doc;
}

TEST(Layout, LoadedWhiteSpaceReadsAsTheTextNodesItIs) {
  std::vector<std::string> documents(std::begin(kDocuments), std::end(kDocuments));
  documents.push_back("<r>\n" + Repeated(' ', 4095) + "<a/>\n" + Repeated(' ', 4096) + "<a/></r>");
  documents.push_back("<r>\n" + Repeated('\t', 5000) + "<a/>" + Repeated(' ', 1) + "</r>");
  for (const std::string& xml : documents) {
    SCOPED_TRACE(xml.substr(0, 80));
    // Written and read as a whole before any node is asked for.
    IXMLDOMDocumentPtr doc = Load(xml);
    IXMLDOMElementPtr root = doc->documentElement();
    const CString written = doc->xml();
    const CString text = root->text();
    IXMLDOMDocumentPtr walked = Load(xml);
    std::string nodes;
    Describe(IXMLDOMNodePtr(walked), 0, &nodes);
    EXPECT_EQ(nodes, DescribeWithLibxml2(xml));
    EXPECT_EQ(written, walked->xml());
    EXPECT_EQ(text, walked->documentElement()->text());
    // A child's own serialisation and text leave out what stands around it.
    IXMLDOMDocumentPtr fresh = Load(xml);
    CString first_child_xml;
    for (IXMLDOMNodePtr c = walked->documentElement()->firstChild(); c; c = c->nextSibling())
      if (c->nodeType() == NODE_ELEMENT && first_child_xml.empty()) first_child_xml = c->xml();
    xmlDocPtr reference =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(reference, nullptr);
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(reference));
    EXPECT_EQ(text, reinterpret_cast<const char*>(content));
    xmlFree(content);
    xmlFreeDoc(reference);
    // Walking backwards from the last child sees the same nodes.
    std::string forwards, backwards;
    IXMLDOMNodePtr fresh_root = fresh->documentElement();
    for (IXMLDOMNodePtr c = fresh_root->lastChild(); c; c = c->previousSibling())
      backwards = std::string(c->nodeName()) + "[" + std::string(c->text()) + "]" + backwards;
    for (IXMLDOMNodePtr c = fresh_root->firstChild(); c; c = c->nextSibling())
      forwards += std::string(c->nodeName()) + "[" + std::string(c->text()) + "]";
    EXPECT_EQ(forwards, backwards);
    if (!first_child_xml.empty()) {
      IXMLDOMDocumentPtr again = Load(xml);
      IXMLDOMNodePtr first = again->documentElement()->firstChild();
      while (first && first->nodeType() != NODE_ELEMENT) first = first->nextSibling();
      ASSERT_TRUE(first);
      EXPECT_EQ(first->xml(), first_child_xml);
    }
  }
}

// The same edit on a fresh load, whose white space is still kept in the elements, and on a copy
// whose lists have all been walked, must leave the same document.
TEST(Layout, EditsBesideKeptWhiteSpaceKeepEveryText) {
  const std::string xml =
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n"
      "  <W3Form>\n    <TaxPeriodEnd>2026-12-31</TaxPeriodEnd>\n  </W3Form>\n"
      "  <W2Member>\n    <SSN>111111111</SSN>\n    <RecNum>1</RecNum>\n  </W2Member>\n"
      "  <W2Member>\n    <SSN>222222222</SSN>\n    <RecNum>2</RecNum>\n  </W2Member>\n"
      "  <W2Member>\n    <SSN>333333333</SSN>\n    <RecNum>3</RecNum>\n  </W2Member>\n"
      "</W2Batch>\n";
  using Edit = std::function<void(W2BATCH::CW2BatchType&)>;
  const auto member = [](const char* ssn) {
    W2BATCH::CW2MemberType m;
    m.AddSSN(W2BATCH::CSSNType(ssn));
    m.AddRecNum(CSchemaUnsignedInt(9u));
    return m;
  };
  struct Case {
    const char* what;
    Edit edit;
  };
  const Case cases[] = {
      {"remove the first", [](W2BATCH::CW2BatchType& b) { b.RemoveW2MemberAt(0); }},
      {"remove the last", [](W2BATCH::CW2BatchType& b) { b.RemoveW2MemberAt(2); }},
      {"insert before the second",
       [&](W2BATCH::CW2BatchType& b) { b.InsertW2MemberAt(member("444444444"), 1); }},
      {"append", [&](W2BATCH::CW2BatchType& b) { b.AddW2Member(member("555555555")); }},
      {"replace the second",
       [&](W2BATCH::CW2BatchType& b) { b.ReplaceW2MemberAt(member("666666666"), 1); }},
      {"edit inside a member",
       [](W2BATCH::CW2BatchType& b) {
         W2BATCH::CW2MemberType m = b.GetW2MemberAt(1);
         m.RemoveRecNum();
         m.AddRecNum(CSchemaUnsignedInt(7u));
       }},
      {"move a member to the end",
       [](W2BATCH::CW2BatchType& b) {
         W2BATCH::CW2MemberType m = b.GetW2MemberAt(0);
         b.AddW2Member(m);
       }},
      {"set a member's text",
       [](W2BATCH::CW2BatchType& b) { b.GetW2MemberAt(2).GetDOMNode()->setText("x"); }},
      {"remove a member through the DOM",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr m = b.GetW2MemberAt(1).GetDOMNode();
         m->parentNode()->removeChild(m);
       }},
      {"step forwards from a member and remove what follows",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr m = b.GetW2MemberAt(1).GetDOMNode();
         IXMLDOMNodePtr next = m->nextSibling();
         m->parentNode()->removeChild(next);
       }},
      {"step back from a member and remove what precedes",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr m = b.GetW2MemberAt(2).GetDOMNode();
         IXMLDOMNodePtr before = m->previousSibling();
         m->parentNode()->removeChild(before);
       }},
      {"the last child of a member",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr last = b.GetW2MemberAt(0).GetDOMNode()->lastChild();
         last->parentNode()->removeChild(last);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    W2BATCH::CW2BatchDoc fresh_doc, walked_doc;
    W2BATCH::CW2BatchType fresh(fresh_doc.LoadXML(xml));
    W2BATCH::CW2BatchType walked(walked_doc.LoadXML(xml));
    std::string ignored;
    Describe(walked.GetDOMNode()->parentNode(), 0, &ignored);
    c.edit(fresh);
    c.edit(walked);
    EXPECT_EQ(fresh.GetDOMNode()->parentNode()->xml(), walked.GetDOMNode()->parentNode()->xml());
    EXPECT_EQ(fresh.GetDOMNode()->text(), walked.GetDOMNode()->text());
  }

  // A member taken from one loaded batch into another keeps its own layout and leaves the
  // source's.
  W2BATCH::CW2BatchDoc from_doc, to_doc;
  W2BATCH::CW2BatchType from(from_doc.LoadXML(xml));
  W2BATCH::CW2BatchType to(to_doc.LoadXML(xml));
  W2BATCH::CW2MemberType taken = from.GetW2MemberAt(1);
  to.AddW2Member(taken);
  EXPECT_EQ(to.GetW2MemberCount(), 4);
  EXPECT_EQ(CString(to.GetW2MemberAt(3).GetSSN()), "222222222");
  EXPECT_EQ(to.GetW2MemberAt(3).GetDOMNode()->xml(),
            "<W2Member xmlns=\"http://www.wagemill.com/W2Batch\">\n    <SSN>222222222</SSN>\n"
            "    <RecNum>2</RecNum>\n  </W2Member>");
  EXPECT_EQ(from.GetW2MemberCount(), 3);
}

// A handle that finds children the way the typed classes do, which leaves kept layout text
// where it is.
class Lookup : public CNode {
 public:
  explicit Lookup(IXMLDOMDocumentPtr doc, const char* ns = W2BATCH::kNamespaceURI)
      : CNode(doc), m_ns(ns) {}
  Lookup(const Lookup& parent, IXMLDOMNodePtr n) : CNode(parent, std::move(n)), m_ns(parent.m_ns) {}
  IXMLDOMNodePtr Child(const IXMLDOMNodePtr& n, const char* name, int index = 0) const {
    const Lookup here(*this, n);
    return here.GetChildAt(CNode::Element, m_ns, name, index);
  }

 private:
  const char* m_ns;
};

const char kBatch[] =
    "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n"
    "  <W2Member>\n    <SSN>1</SSN>\n    <RecNum>1</RecNum>\n  </W2Member>\n"
    "  <W2Member>\n    <SSN>2</SSN>\n  </W2Member>\n</W2Batch>";

// A node that outlives the tree it was loaded in (its document or its parent freed while it is
// referenced) takes none of the text that stood after it there to wherever it goes next; a
// document or fragment it passes through is left as it was.
TEST(Layout, ANodeThatOutlivesItsParentLeavesTheTextAfterItBehind) {
  struct Source {
    const char* what;
    std::function<IXMLDOMNodePtr(bool walk)> kept;
  };
  const Source sources[] = {
      {"a member whose document is freed",
       [](bool walk) {
         IXMLDOMDocumentPtr doc = Load(kBatch);
         std::string ignored;
         if (walk) Describe(IXMLDOMNodePtr(doc), 0, &ignored);
         Lookup lookup(doc);
         return lookup.Child(IXMLDOMNodePtr(doc->documentElement()), "W2Member");
       }},
      {"an SSN whose member is taken out and freed",
       [](bool walk) {
         IXMLDOMDocumentPtr doc = Load(kBatch);
         std::string ignored;
         if (walk) Describe(IXMLDOMNodePtr(doc), 0, &ignored);
         Lookup lookup(doc);
         IXMLDOMNodePtr member = lookup.Child(IXMLDOMNodePtr(doc->documentElement()), "W2Member");
         IXMLDOMNodePtr ssn = lookup.Child(member, "SSN");
         doc->documentElement()->removeChild(member);
         return ssn;  // the member goes with the last reference to it
       }},
  };
  struct Destination {
    const char* what;
    std::function<void(const IXMLDOMDocumentPtr& to, const IXMLDOMNodePtr& kept)> put;
  };
  const Destination destinations[] = {
      {"before an element's first child",
       [](const IXMLDOMDocumentPtr& to, const IXMLDOMNodePtr& kept) {
         IXMLDOMElementPtr root = to->documentElement();
         root->insertBefore(kept, root->firstChild());
       }},
      {"into a document, out, then into an element",
       [](const IXMLDOMDocumentPtr& to, const IXMLDOMNodePtr& kept) {
         IXMLDOMDocumentPtr other = CreateXMLDOMDocument();
         IXMLDOMDocumentPtr next = CreateXMLDOMDocument();  // often the slot after other's
         other->appendChild(kept);
         EXPECT_EQ(other->xml(), kept->xml());  // nothing after it
         other->removeChild(kept);
         EXPECT_FALSE(next->parentNode());
         EXPECT_FALSE(next->hasChildNodes());
         to->documentElement()->appendChild(kept);
       }},
      {"through a fragment",
       [](const IXMLDOMDocumentPtr& to, const IXMLDOMNodePtr& kept) {
         IXMLDOMNodePtr fragment = to->createDocumentFragment();
         fragment->appendChild(kept);
         EXPECT_EQ(fragment->text(), kept->text());
         fragment->removeChild(kept);
         fragment->appendChild(kept);
         to->documentElement()->appendChild(fragment);
       }},
  };
  for (const Source& source : sources) {
    for (const Destination& destination : destinations) {
      SCOPED_TRACE(std::string(source.what) + ", " + destination.what);
      IXMLDOMDocumentPtr docs[2] = {Load("<r><x/></r>"), Load("<r><x/></r>")};
      for (int twin = 0; twin < 2; ++twin) destination.put(docs[twin], source.kept(twin == 1));
      EXPECT_EQ(docs[0]->xml(), docs[1]->xml());
      EXPECT_EQ(docs[0]->documentElement()->text(), docs[1]->documentElement()->text());
      std::string nodes[2];
      for (int twin = 0; twin < 2; ++twin) Describe(IXMLDOMNodePtr(docs[twin]), 0, &nodes[twin]);
      EXPECT_EQ(nodes[0], nodes[1]);
      // What is written reads back as the same nodes.
      IXMLDOMDocumentPtr back = Load(std::string(docs[0]->xml()));
      std::string read;
      Describe(IXMLDOMNodePtr(back), 0, &read);
      EXPECT_EQ(read, nodes[1]);
    }
  }
}

// An element whose layout text stood before its only child, or after it, keeps that text as
// its content once the child goes, as a tree of text nodes would: written inside it, in its
// text, as a child, and through a save and load.
TEST(Layout, AnElementWhoseOnlyChildGoesKeepsTheTextBesideIt) {
  struct Case {
    const char* what;
    const char* xml;
    std::function<void(const IXMLDOMDocumentPtr&)> edit;
    const char* member_xml;
  };
  const auto only_child = [](const IXMLDOMDocumentPtr& doc) {
    Lookup lookup(doc);
    IXMLDOMNodePtr member = lookup.Child(IXMLDOMNodePtr(doc->documentElement()), "W2Member");
    return lookup.Child(member, "SSN");
  };
  const char lead[] =
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n"
      "  <W2Member>\n    <SSN>1</SSN></W2Member>\n</W2Batch>";
  const char after[] =
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n"
      "  <W2Member><SSN>1</SSN>\n  </W2Member>\n</W2Batch>";
  const Case cases[] = {
      {"removed, text before it", lead,
       [&](const IXMLDOMDocumentPtr& d) {
         IXMLDOMNodePtr ssn = only_child(d);
         ssn->parentNode()->removeChild(ssn);
       },
       "<W2Member>\n    </W2Member>"},
      {"moved, text before it", lead,
       [&](const IXMLDOMDocumentPtr& d) { d->documentElement()->appendChild(only_child(d)); },
       "<W2Member>\n    </W2Member>"},
      {"removed through the typed class, text before it", lead,
       [](const IXMLDOMDocumentPtr& d) {
         W2BATCH::CW2BatchType batch(d);
         batch.GetW2MemberAt(0).RemoveSSN();
       },
       "<W2Member>\n    </W2Member>"},
      {"removed, text after it", after,
       [&](const IXMLDOMDocumentPtr& d) {
         IXMLDOMNodePtr ssn = only_child(d);
         ssn->parentNode()->removeChild(ssn);
       },
       "<W2Member>\n  </W2Member>"},
      {"moved into a fragment, text after it", after,
       [&](const IXMLDOMDocumentPtr& d) {
         IXMLDOMNodePtr fragment = d->createDocumentFragment();
         fragment->appendChild(only_child(d));
       },
       "<W2Member>\n  </W2Member>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IXMLDOMDocumentPtr fresh = Load(c.xml), walked = Load(c.xml);
    std::string ignored;
    Describe(IXMLDOMNodePtr(walked), 0, &ignored);
    c.edit(fresh);
    c.edit(walked);
    Lookup lookups[2] = {Lookup(fresh), Lookup(walked)};
    IXMLDOMNodePtr members[2] = {
        lookups[0].Child(IXMLDOMNodePtr(fresh->documentElement()), "W2Member"),
        lookups[1].Child(IXMLDOMNodePtr(walked->documentElement()), "W2Member")};
    const std::string written = members[0]->xml();
    EXPECT_EQ(written.substr(written.find('>') + 1),
              std::string(c.member_xml).substr(std::string(c.member_xml).find('>') + 1));
    EXPECT_EQ(members[0]->xml(), members[1]->xml());
    EXPECT_EQ(members[0]->text(), members[1]->text());
    EXPECT_TRUE(members[0]->hasChildNodes());
    EXPECT_EQ(fresh->xml(), walked->xml());
    IXMLDOMDocumentPtr back = Load(std::string(fresh->xml()));
    Lookup lookup(back);
    EXPECT_EQ(lookup.Child(IXMLDOMNodePtr(back->documentElement()), "W2Member")->text(),
              members[1]->text());
    IXMLDOMNodePtr text = members[0]->firstChild();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->nodeType(), NODE_TEXT);
    EXPECT_EQ(text->text(), members[1]->text());
    EXPECT_FALSE(text->nextSibling());
  }
}

// The node at path (child positions, text nodes counted) below n. Stepping there turns the
// layout text of the elements on the way into nodes, and of no other.
IXMLDOMNodePtr At(IXMLDOMNodePtr n, const std::vector<int>& path) {
  for (const int step : path) {
    IXMLDOMNodePtr c = n->firstChild();
    for (int i = 0; c && i < step; ++i) c = c->nextSibling();
    if (!c) return n;
    n = c;
  }
  return n;
}

// A path by element names: each step the name of a child element and its index among the
// children of that name. Lookups by name leave the layout text where it is.
using NamePath = std::vector<std::pair<std::string, int>>;

// The names of the path that steps to the element children at positions below n: n is in the
// copy whose lists were all walked, so walking it changes nothing.
NamePath NamesOf(IXMLDOMNodePtr n, const std::vector<int>& positions) {
  NamePath path;
  for (const int position : positions) {
    std::vector<IXMLDOMNodePtr> elements;
    for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling())
      if (c->nodeType() == NODE_ELEMENT) elements.push_back(c);
    if (elements.empty()) break;
    n = elements[static_cast<std::size_t>(position) % elements.size()];
    int index = 0;
    for (const IXMLDOMNodePtr& e : elements) {
      if (e == n) break;
      index += e->nodeName() == n->nodeName();
    }
    path.emplace_back(std::string(n->nodeName()), index);
  }
  return path;
}

IXMLDOMNodePtr Named(const IXMLDOMDocumentPtr& doc, IXMLDOMNodePtr n, const NamePath& path) {
  const Lookup lookup(doc, "");
  for (const auto& step : path) n = lookup.Child(n, step.first.c_str(), step.second);
  return n;
}

// What a twin holds besides its document: a fragment, and nodes kept out of any tree or held
// while their tree changes (or goes: a document may be replaced by a fresh load).
struct Twin {
  IXMLDOMDocumentPtr doc;
  IXMLDOMNodePtr fragment;
  std::vector<IXMLDOMNodePtr> held;
};

// The first broken invariant (CheckTree) of the trees that hold the twin's document, fragment
// and held nodes, and n; empty when all hold.
std::string Broken(const Twin& t, const IXMLDOMNodePtr& n) {
  std::vector<IXMLDOMNodePtr> trees = t.held;
  trees.push_back(t.fragment);
  trees.push_back(IXMLDOMNodePtr(t.doc));
  trees.push_back(n);
  for (const IXMLDOMNodePtr& tree : trees) {
    const std::string broken = CheckTree(tree);
    if (!broken.empty()) return broken;
  }
  return {};
}

// What a host can see of the nodes without walking a list: each held node's, the fragment's,
// the document's and n's writing, text and whether they have children.
std::string Seen(const Twin& t, const IXMLDOMNodePtr& n) {
  std::vector<IXMLDOMNodePtr> shown = t.held;
  shown.push_back(t.fragment);
  shown.push_back(IXMLDOMNodePtr(t.doc));
  shown.push_back(n);
  std::string out;
  for (const IXMLDOMNodePtr& s : shown) {
    try {
      out += std::string(s->xml());
    } catch (const _com_error& e) {
      out += "refused " + std::string(e.Description());
    }
    out += "|" + std::string(s->text()) + "|" + std::to_string(s->hasChildNodes()) + "|" +
           std::to_string(static_cast<bool>(s->parentNode())) + "\n";
  }
  return out;
}

// Random edits at random places, each made on a fresh load and on a copy whose lists were all
// walked: after each the two must show the same. Nodes are also held while their parent or
// document goes, put into documents and fragments and taken out again, and elements lose their
// only child.
TEST(Layout, RandomEditsSeeWhatTextNodesWouldShow) {
  const std::string xml =
      "<r>\n  <a>\n    <b>1</b>\n    <c>\n      <d/>\n    </c>\n  </a>\n  <a>\n\t<b>2</b>\n  "
      "</a>\n  <!--k-->\n  <e>t<f/>\n  </e>\n  <g>\n    <h/></g>\n  <i><j/>\n  </i>\n</r>";
  std::mt19937 random(20261224);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    Twin twins[2] = {{Load(xml), nullptr, {}}, {Load(xml), nullptr, {}}};
    for (Twin& t : twins) t.fragment = t.doc->createDocumentFragment();
    std::string ignored;
    Describe(IXMLDOMNodePtr(twins[1].doc), 0, &ignored);
    for (const Twin& t : twins) ASSERT_EQ(Broken(t, t.fragment), "");
    std::string log;
    for (int edit = 0; edit < 8; ++edit) {
      // Half the nodes are found by name, which leaves the lists on the way folded.
      const bool named = below(2);
      std::vector<int> path, other;
      for (int depth = below(4); depth > 0; --depth) path.push_back(below(5));
      for (int depth = 1 + below(3); depth > 0; --depth) other.push_back(below(5));
      IXMLDOMNodePtr walked_root = twins[1].doc->documentElement();
      const NamePath named_path = NamesOf(walked_root, path);
      const NamePath named_other = NamesOf(walked_root, other);
      const int kind = below(12);
      const int pick = below(8);
      log += std::to_string(kind) + (named ? "#" : "@");
      for (const int p : path) log += std::to_string(p) + ".";
      log += " ";
      SCOPED_TRACE(log);
      std::string seen[2];
      for (int twin = 0; twin < 2; ++twin) {
        Twin& t = twins[twin];
        IXMLDOMDocumentPtr doc = t.doc;
        IXMLDOMNodePtr root = doc->documentElement();
        const auto at = [&](bool first) {
          if (named) return Named(doc, root, first ? named_path : named_other);
          return At(root, first ? path : other);
        };
        IXMLDOMNodePtr n = at(true);
        IXMLDOMNodePtr held =
            t.held.empty() ? nullptr : t.held[static_cast<std::size_t>(pick) % t.held.size()];
        try {
          switch (kind) {
            case 0:
              if (n != root) n->parentNode()->removeChild(n);
              break;
            case 1:
              if (n != root) n->parentNode()->insertBefore(doc->createElement("n"), n);
              break;
            case 2:
              n->appendChild(doc->createElement("n"));
              break;
            case 3:
              if (n->nodeType() == NODE_ELEMENT) n->setText("s");
              break;
            case 4: {
              IXMLDOMNodePtr m = at(false);
              if (m != root) n->appendChild(m);
              break;
            }
            case 5: {
              IXMLDOMNodePtr m = at(false);
              if (n != root && m != root) n->parentNode()->replaceChild(m, n);
              break;
            }
            case 6:
              seen[twin] = std::string(n->nodeName()) + "[" + std::string(n->text()) + "|" +
                           std::string(n->xml()) + "]";
              break;
            case 7:
              if (n != root) t.held.push_back(n);
              break;
            case 8:  // the document goes; what is held outlives it
              t.doc = Load(xml);
              if (twin == 1) Describe(IXMLDOMNodePtr(t.doc), 0, &ignored);
              break;
            case 9:  // a held node goes into the tree, before n or at the end of n
              if (held && pick % 2 && n != root)
                n->parentNode()->insertBefore(held, n);
              else if (held)
                n->appendChild(held);
              break;
            case 10:  // into the fragment or an empty document, and out again
              if (held && pick % 2) {
                t.fragment->appendChild(held);
                if (pick % 4 == 1) t.fragment->removeChild(held);
              } else if (held) {
                IXMLDOMDocumentPtr empty = CreateXMLDOMDocument();
                empty->appendChild(held);
                EXPECT_EQ(CheckTree(IXMLDOMNodePtr(empty)), "");
                empty->removeChild(held);
              }
              break;
            default:  // the fragment goes into the tree
              n->appendChild(t.fragment);
              break;
          }
        } catch (const _com_error& e) {
          // the same refusal is expected of both
          seen[twin] += "refused " + std::string(e.Description());
        }
        seen[twin] += Seen(t, n);
        ASSERT_EQ(Broken(t, n), "") << "twin " << twin;
      }
      ASSERT_EQ(seen[0], seen[1]);
      ASSERT_EQ(twins[0].doc->xml(), twins[1].doc->xml());
      ASSERT_EQ(twins[0].doc->documentElement()->text(), twins[1].doc->documentElement()->text());
    }
    // In the end the fresh copy's nodes, once walked, are the walked copy's.
    std::string nodes[2];
    for (int twin = 0; twin < 2; ++twin) {
      Describe(IXMLDOMNodePtr(twins[twin].doc), 0, &nodes[twin]);
      Describe(twins[twin].fragment, 0, &nodes[twin]);
      for (const IXMLDOMNodePtr& h : twins[twin].held) Describe(h, 0, &nodes[twin]);
    }
    ASSERT_EQ(nodes[0], nodes[1]) << log;
  }
}

// The same through the typed classes, whose lookups leave the layout text kept: members are
// taken out, put in and moved beside kept layout text, beside comments and at either end.
TEST(Layout, RandomTypedEditsSeeWhatTextNodesWouldShow) {
  std::string xml =
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n  <!--a-->\n";
  for (int i = 0; i < 6; ++i) {
    xml += "  <W2Member>\n    <SSN>" + std::string(9, static_cast<char>('1' + i)) +
           "</SSN>\n    <RecNum>" + std::to_string(i) + "</RecNum>\n  </W2Member>\n";
    if (i == 2) xml += "  <!--b-->";
  }
  xml += "</W2Batch>";
  std::mt19937 random(1224);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 100; ++round) {
    W2BATCH::CW2BatchDoc fresh_doc, walked_doc;
    W2BATCH::CW2BatchType batches[2] = {W2BATCH::CW2BatchType(fresh_doc.LoadXML(xml)),
                                        W2BATCH::CW2BatchType(walked_doc.LoadXML(xml))};
    std::string ignored;
    Describe(batches[1].GetDOMNode()->parentNode(), 0, &ignored);
    std::string log;
    for (int edit = 0; edit < 8; ++edit) {
      const int count = batches[0].GetW2MemberCount();
      const int kind = below(6);
      const int at = count ? below(count) : 0;
      const int to = count ? below(count) : 0;
      log += std::to_string(kind) + "@" + std::to_string(at) + ">" + std::to_string(to) + " ";
      SCOPED_TRACE(log);
      for (W2BATCH::CW2BatchType& batch : batches) {
        W2BATCH::CW2MemberType added;
        added.AddSSN(W2BATCH::CSSNType("999999999"));
        switch (kind) {
          case 0:
            if (count) batch.RemoveW2MemberAt(at);
            break;
          case 1:
            if (count) batch.InsertW2MemberAt(added, at);
            break;
          case 2:
            if (count) batch.ReplaceW2MemberAt(added, at);
            break;
          case 3:
            batch.AddW2Member(added);
            break;
          case 4:
            if (count) {
              W2BATCH::CW2MemberType moved = batch.GetW2MemberAt(at);
              batch.InsertW2MemberAt(moved, to);
            }
            break;
          default:
            if (count) {
              W2BATCH::CW2MemberType m = batch.GetW2MemberAt(at);
              m.RemoveSSN();
              m.AddSSN(W2BATCH::CSSNType("888888888"));
            }
            break;
        }
        ASSERT_EQ(CheckTree(batch.GetDOMNode()), "");
        ASSERT_EQ(CheckTree(added.GetDOMNode()), "");
      }
      ASSERT_EQ(batches[0].GetDOMNode()->xml(), batches[1].GetDOMNode()->xml());
    }
  }
}

}  // namespace
}  // namespace nexloS
