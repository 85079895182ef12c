// What the serialiser writes reads back as the same tree, or the serialiser refuses it: names
// and namespaces the DOM holds but XML cannot say as they are, and sizes beyond what the reader
// accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/limits.h"
#include "xml_escape.h"

namespace nexloS {
namespace {

using wagemill_testing::ReadFile;
using wagemill_testing::TempDir;

// The Namespaces in XML recommendation binds the prefix xml to this URI and lets no other prefix
// have it, and the DOM puts xmlns attributes in kXmlns. Meaning uses kXmlns to tell declarations
// from attributes, and the cases below use both as URIs that a writer cannot declare like others.
constexpr const char* kXml = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXmlns = "http://www.w3.org/2000/xmlns/";

// The meaning of a subtree: names by namespace and local name, attributes other than
// declarations by {namespace}local, text, comments and instructions, in order.
std::string Meaning(const IXMLDOMNodePtr& n) {
  // Prefixes are left out of the result, because the writer may replace them: p:b in urn:2 that
  // comes back as ns1:b in urn:2 gives the same string, " {urn:2}b=v". The string is meant for
  // comparison only and is not XML.
  std::string out;
  switch (n->nodeType()) {
    case NODE_ELEMENT: {
      out += "<{" + n->namespaceURI() + "}" + n->baseName();
      std::vector<std::string> attributes;
      IXMLDOMNamedNodeMapPtr map = n->attributes();
      for (long i = 0; i < map->length(); ++i) {
        IXMLDOMNodePtr a = map->item(i);
        // Declarations have to be skipped, since the writer adds some the tree never held and can
        // drop one that the element's own name contradicts. What they do still shows in the
        // namespaces of the names.
        if (a->namespaceURI() == kXmlns) continue;
        attributes.push_back(" {" + a->namespaceURI() + "}" + a->baseName() + "=" + a->text());
      }
      // XML gives no meaning to the order of attributes, so they are sorted, and two trees that
      // differ only in that order compare equal.
      std::sort(attributes.begin(), attributes.end());
      for (const std::string& a : attributes) out += a;
      out += ">";
      break;
    }
    // Leaves return at once, without the closing slash, each kind under a mark of its own. CDATA
    // that came back as plain text would therefore show up as a difference.
    case NODE_TEXT:
      return "T(" + n->text() + ")";
    case NODE_CDATA_SECTION:
      return "C(" + n->text() + ")";
    case NODE_COMMENT:
      return "!(" + n->text() + ")";
    case NODE_PROCESSING_INSTRUCTION:
      return "?(" + n->nodeName() + " " + n->text() + ")";
    // A document node lands here and adds nothing itself. The loop below still visits its
    // children, so comments and instructions beside the root element are compared too.
    default:
      break;
  }
  // The slash after the children records where an element ends. Without it, a holding b and a
  // followed by b would both give "<{}a><{}b>"; with it they give "<{}a><{}b>//" and
  // "<{}a>/<{}b>/".
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling()) out += Meaning(c);
  return out + "/";
}

// One document together with shortcuts for filling it. Nodes are made with createNode, which takes
// the prefix and the namespace separately, so a tree can hold pairs that no declaration backs, and
// that is what the writer is tested on. Declarations are put in separately, with setAttribute on
// the elements returned here.
struct Built {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMElementPtr Root(const std::string& name, const std::string& uri = "") {
    return IXMLDOMElementPtr(doc->appendChild(doc->createNode(NODE_ELEMENT, name, uri)));
  }
  IXMLDOMElementPtr Child(const IXMLDOMNodePtr& parent, const std::string& name,
                          const std::string& uri = "") {
    return IXMLDOMElementPtr(parent->appendChild(doc->createNode(NODE_ELEMENT, name, uri)));
  }
  // The attribute goes in as a node because setAttribute takes a name and a value but no
  // namespace: setAttribute("p:a", "v") with p not bound leaves a prefix without a namespace,
  // which the writer refuses.
  void Attr(const IXMLDOMElementPtr& e, const std::string& name, const std::string& uri,
            const std::string& value) {
    IXMLDOMNodePtr a = doc->createNode(NODE_ATTRIBUTE, name, uri);
    a->setText(value);
    e->attributes()->setNamedItem(a);
  }
};

// One tree and what the writer must make of it. A refused case should give a fragment for
// `refusal`: with the default empty string the search in the description would succeed for
// whatever message came.
struct Case {
  const char* name;
  std::function<void(Built&)> build;
  // Empty: refused, with `refusal` in the description. Otherwise the text written ("*": any
  // text, checked only for reading back).
  std::string written;
  const char* refusal = "";
};

// Runs one case on a document of its own, so that nothing carries over between cases. A refused
// case ends once the error is checked. The others must match the expected text, unless that is
// "*", and then parse back to a tree with the same Meaning.
void ExpectWrittenOrRefused(const Case& c) {
  SCOPED_TRACE(c.name);
  Built b;
  c.build(b);
  if (c.written.empty()) {
    // xml() has to throw here; reaching the next statement is the failure. Only the first 200
    // bytes are shown, as some of the cases produce megabytes.
    try {
      const std::string text = b.doc->xml();
      ADD_FAILURE() << "written: " << text.substr(0, 200);
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), E_FAIL);
      EXPECT_NE(e.Description().find(c.refusal), std::string::npos) << e.Description();
    }
    return;
  }
  const std::string text = b.doc->xml();
  if (c.written != "*") {
    EXPECT_EQ(text, c.written);
  }
  IXMLDOMDocumentPtr back = CreateXMLDOMDocument();
  // ASSERT_TRUE leaves only this function, so a text that does not parse skips the comparison of
  // trees for its own case while the caller's loop goes on to the next one.
  ASSERT_TRUE(back->loadXML(text)) << back->parseError()->reason() << "\n" << text.substr(0, 200);
  EXPECT_EQ(Meaning(back), Meaning(b.doc));
}

// The expected texts also fix the order of writing: the declaration for the element's own name
// comes first, then the attributes in the order they were set, with a declaration the writer adds
// placed directly before the attribute that needs it.
TEST(DomWriter, NamespaceStatesAreWrittenWithTheirMeaningOrRefused) {
  const Case cases[] = {
      // Repaired: the attribute takes another prefix, the element keeps its own.
      {"an attribute whose prefix the element binds to another namespace",
       [](Built& b) { b.Attr(b.Root("p:r", "urn:1"), "p:b", "urn:2", "v"); },
       "<p:r xmlns:p=\"urn:1\" xmlns:ns1=\"urn:2\" ns1:b=\"v\"/>"},
      {"two attributes of one prefix in different namespaces",
       [](Built& b) {
         // The prefix p is still free when p:a is reached, so it is declared for urn:1. By the
         // time of p:b it is taken on this same element, and one start tag cannot bind p twice, so
         // p:b becomes ns1:b.
         IXMLDOMElementPtr r = b.Root("r");
         b.Attr(r, "p:a", "urn:1", "1");
         b.Attr(r, "p:b", "urn:2", "2");
       },
       "<r xmlns:p=\"urn:1\" p:a=\"1\" xmlns:ns1=\"urn:2\" ns1:b=\"2\"/>"},
      {"a declaration binding an attribute's prefix elsewhere",
       [](Built& b) {
         IXMLDOMElementPtr r = b.Root("r");
         // The declaration is kept though no name uses it, so p means urn:2 on this element and
         // the attribute in urn:1 has to move to ns1.
         r->setAttribute("xmlns:p", "urn:2");
         b.Attr(r, "p:a", "urn:1", "v");
       },
       "<r xmlns:p=\"urn:2\" xmlns:ns1=\"urn:1\" ns1:a=\"v\"/>"},
      {"an inherited prefix used, then wanted for another namespace",
       [](Built& b) {
         // Rebinding p on r would also change what p:a on that element means. As p:a already
         // relies on the inherited p for urn:1, p:b gets a made-up prefix. Where nothing on the
         // element uses the inherited prefix, it may be rebound, as a case in the next test shows.
         IXMLDOMElementPtr o = b.Root("o");
         o->setAttribute("xmlns:p", "urn:1");
         IXMLDOMElementPtr r = b.Child(o, "r");
         b.Attr(r, "p:a", "urn:1", "1");
         b.Attr(r, "p:b", "urn:2", "2");
       },
       "<o xmlns:p=\"urn:1\"><r p:a=\"1\" xmlns:ns1=\"urn:2\" ns1:b=\"2\"/></o>"},
      {"an inherited element prefix an attribute wants for another namespace",
       [](Built& b) {
         // Here it is the element's name that relies on the inherited p, which rules out rebinding
         // it just as an attribute would.
         IXMLDOMElementPtr o = b.Root("p:o", "urn:1");
         b.Attr(b.Child(o, "p:r", "urn:1"), "p:b", "urn:2", "v");
       },
       "<p:o xmlns:p=\"urn:1\"><p:r xmlns:ns1=\"urn:2\" ns1:b=\"v\"/></p:o>"},
      {"a prefix in scope for the attribute's namespace is used",
       [](Built& b) {
         // The element's name takes p for urn:1, so p:b cannot keep its prefix. The outer q
         // already stands for urn:2, and using it saves both a made-up prefix and a declaration.
         IXMLDOMElementPtr o = b.Root("o");
         o->setAttribute("xmlns:q", "urn:2");
         b.Attr(b.Child(o, "p:r", "urn:1"), "p:b", "urn:2", "v");
       },
       "<o xmlns:q=\"urn:2\"><p:r xmlns:p=\"urn:1\" q:b=\"v\"/></o>"},
      {"a generated prefix avoids those in scope and on the element",
       [](Built& b) {
         // ns1 is bound by the outer element, and ns2 is the prefix of an attribute that is
         // written later. The prefix made up for p:b is therefore ns3, which can come out right
         // only if the prefixes of all the attributes are considered before one is made up.
         IXMLDOMElementPtr o = b.Root("o");
         o->setAttribute("xmlns:ns1", "urn:9");
         IXMLDOMElementPtr r = b.Child(o, "p:r", "urn:1");
         b.Attr(r, "p:b", "urn:2", "v");
         b.Attr(r, "ns2:c", "urn:3", "w");
       },
       "<o xmlns:ns1=\"urn:9\"><p:r xmlns:p=\"urn:1\" xmlns:ns3=\"urn:2\" ns3:b=\"v\" "
       "xmlns:ns2=\"urn:3\" ns2:c=\"w\"/></o>"},
      {"names in the XML namespace take the prefix xml",
       [](Built& b) {
         // Since the XML namespace can have no prefix but xml, the prefixes p and q and the
         // missing one on s all give way to it, and no declaration is written.
         IXMLDOMElementPtr r = b.Root("p:r", kXml);
         b.Attr(r, "q:lang", kXml, "en");
         b.Child(r, "s", kXml);
       },
       "<xml:r xml:lang=\"en\"><xml:s/></xml:r>"},
      {"xml:lang is bound without a declaration",
       [](Built& b) { b.Root("r", "urn:1")->setAttribute("xml:lang", "en"); },
       "<r xmlns=\"urn:1\" xml:lang=\"en\"/>"},
      {"an unprefixed attribute stays in no namespace under a default declaration",
       [](Built& b) {
         // The explicit xmlns agrees with the element's own namespace and is written once. The
         // child d is in no namespace, so it needs xmlns="" to get out of urn:1, whereas its
         // attribute needs nothing: a default declaration does not apply to attributes.
         IXMLDOMElementPtr r = b.Root("r", "urn:1");
         r->setAttribute("xmlns", "urn:1");
         r->setAttribute("a", "1");
         b.Child(b.Child(r, "c", "urn:1"), "d")->setAttribute("a", "2");
       },
       "<r xmlns=\"urn:1\" a=\"1\"><c><d xmlns=\"\" a=\"2\"/></c></r>"},
      {"a relative namespace URI, which a reader only warns about",
       [](Built& b) { b.Root("p:r", "rel/path"); }, "<p:r xmlns:p=\"rel/path\"/>"},
      // One element name met again under other bindings is declared again where they differ.
      {"a default namespace left and come back to",
       [](Built& b) {
         // The name c in urn:1 occurs three times, and only the one inside o is declared again,
         // because there the default is urn:2. What was decided for a name at one place must not
         // be reused where other bindings are in force.
         IXMLDOMElementPtr r = b.Root("r", "urn:1");
         b.Child(r, "c", "urn:1");
         b.Child(b.Child(r, "o", "urn:2"), "c", "urn:1");
         b.Child(r, "c", "urn:1");
       },
       "<r xmlns=\"urn:1\"><c/><o xmlns=\"urn:2\"><c xmlns=\"urn:1\"/></o><c/></r>"},
      {"a name met under a binding and again after it ends",
       [](Built& b) {
         // The reverse of the case before: inside o the name c needs no declaration, and after o
         // closes the same name in the same namespace does.
         IXMLDOMElementPtr r = b.Root("r", "urn:1");
         b.Child(b.Child(r, "o", "urn:2"), "c", "urn:2");
         b.Child(r, "c", "urn:2");
       },
       "<r xmlns=\"urn:1\"><o xmlns=\"urn:2\"><c/></o><c xmlns=\"urn:2\"/></r>"},
      {"more names than the writer keeps, met again under other bindings",
       [](Built& b) {
         // The 600 names come twice under each parent, so a name returns only after 599 others.
         // Under o, where the default is urn:2, each child declares urn:1; directly under r none
         // does.
         IXMLDOMElementPtr r = b.Root("r", "urn:1");
         IXMLDOMElementPtr o = b.Child(r, "o", "urn:2");
         for (int round = 0; round < 2; ++round)
           for (int i = 0; i < 600; ++i) {
             b.Child(r, "e" + std::to_string(i), "urn:1")->setText("t");
             b.Child(o, "e" + std::to_string(i), "urn:1");
           }
       },
       [] {
         // The build adds to r and o in turn, but o is the first child of r, so in document order
         // all of its 1200 children come before those added to r. Hence two strings, joined at the
         // end.
         std::string inside, after;
         for (int round = 0; round < 2; ++round)
           for (int i = 0; i < 600; ++i) {
             const std::string e = "e" + std::to_string(i);
             after += "<" + e + ">t</" + e + ">";
             inside += "<" + e + " xmlns=\"urn:1\"/>";
           }
         return "<r xmlns=\"urn:1\"><o xmlns=\"urn:2\">" + inside + "</o>" + after + "</r>";
       }()},
      {"no namespace under a default one and beside it",
       [](Built& b) {
         // Having no namespace needs a declaration only where a default one is in force: the a
         // inside o gets xmlns="", and the ones before and after o get nothing.
         IXMLDOMElementPtr r = b.Root("r");
         b.Child(r, "a");
         b.Child(b.Child(r, "o", "urn:1"), "a")->setText("t");
         b.Child(r, "a")->setText("u");
       },
       "<r><a/><o xmlns=\"urn:1\"><a xmlns=\"\">t</a></o><a>u</a></r>"},
      {"a prefix rebound by a declaration between uses",
       [](Built& b) {
         // The declaration on q hides the outer p, so the p:c inside it must bind p to urn:1
         // again. The last p:c stands after q has closed and relies on the root's binding.
         IXMLDOMElementPtr r = b.Root("p:r", "urn:1");
         b.Child(r, "p:c", "urn:1");
         IXMLDOMElementPtr q = b.Child(r, "q");
         q->setAttribute("xmlns:p", "urn:2");
         b.Child(q, "p:c", "urn:1");
         b.Child(r, "p:c", "urn:1");
       },
       "<p:r xmlns:p=\"urn:1\"><p:c/><q xmlns:p=\"urn:2\"><p:c xmlns:p=\"urn:1\"/></q><p:c/>"
       "</p:r>"},
      {"an instruction whose target only starts with xml",
       [](Built& b) {
         // Only the exact three letters, in whatever case, are reserved as a target. The refused
         // instructions further down, XML and xMl, show the other side of this rule.
         b.Root("r")->appendChild(b.doc->createProcessingInstruction("xml-stylesheet", "d"));
       },
       "<r><?xml-stylesheet d?></r>"},
      // Refused: no prefix can say these.
      {"a prefixed attribute set where its prefix is not bound",
       [](Built& b) { b.Root("r")->setAttribute("p:a", "v"); }, "",
       "Cannot write the element 'r': its attribute 'p:a' has the prefix 'p' but no namespace"},
      {"two prefixes for one attribute name",
       [](Built& b) {
         // Both prefixes stand for urn:1, so both attributes have the expanded name {urn:1}a.
         // Namespaces in XML forbids that on one element, and choosing other prefixes would not
         // change it.
         IXMLDOMElementPtr r = b.Root("r");
         b.Attr(r, "p:a", "urn:1", "1");
         b.Attr(r, "q:a", "urn:1", "2");
       },
       "", "its attributes 'p:a' and 'q:a' are one name, {urn:1}a"},
      {"two names for xml:lang",
       [](Built& b) {
         IXMLDOMElementPtr r = b.Root("r");
         r->setAttribute("xml:lang", "en");
         b.Attr(r, "p:lang", kXml, "de");
       },
       "", "are one name"},
      {"an undeclared prefix", [](Built& b) { b.Root("r")->setAttribute("xmlns:p", ""); }, "",
       "the declaration xmlns:p=\"\" undeclares a prefix"},
      {"xml bound elsewhere", [](Built& b) { b.Root("r")->setAttribute("xmlns:xml", "urn:x"); }, "",
       "binds the prefix xml to another namespace"},
      {"xmlns declared", [](Built& b) { b.Root("r")->setAttribute("xmlns:xmlns", "urn:x"); }, "",
       "rebinds the reserved prefix xmlns"},
      {"the XML namespace under another prefix",
       [](Built& b) { b.Root("r")->setAttribute("xmlns:p", kXml); }, "", "binds the XML namespace"},
      {"the XML namespace as the default",
       [](Built& b) { b.Root("q:r", "urn:q")->setAttribute("xmlns", kXml); }, "",
       "binds the XML namespace"},
      {"the declarations' namespace bound",
       [](Built& b) { b.Root("r")->setAttribute("xmlns:p", kXmlns); }, "",
       "binds the namespace reserved for declarations"},
      {"an element in the declarations' namespace", [](Built& b) { b.Root("p:r", kXmlns); }, "",
       "it is in the namespace http://www.w3.org/2000/xmlns/"},
      {"an attribute in the declarations' namespace",
       [](Built& b) { b.Attr(b.Root("r"), "p:a", kXmlns, "urn:1"); }, "",
       "its attribute 'p:a' is in the namespace http://www.w3.org/2000/xmlns/"},
      {"a namespace URI of one space", [](Built& b) { b.Root("r", " "); }, "",
       "its namespace URI ' ' is not one a reader accepts"},
      {"a namespace URI beyond ASCII", [](Built& b) { b.Root("p:r", "urn:\xC3\xA9"); }, "",
       "is not one a reader accepts"},
      {"an attribute's namespace URI with a stray %",
       [](Built& b) { b.Attr(b.Root("r"), "p:a", "urn:%zz", "v"); }, "",
       "its namespace URI 'urn:%zz' is not one a reader accepts"},
      {"a declaration of a URI with two fragments",
       [](Built& b) { b.Root("r")->setAttribute("xmlns:p", "urn:a#b#c"); }, "",
       "binds a namespace URI that a reader does not accept"},
      {"an instruction named XML",
       [](Built& b) { b.Root("r")->appendChild(b.doc->createProcessingInstruction("XML", "")); },
       "", "named 'XML': names that are a case of 'xml' are reserved"},
      {"an instruction named xMl before the root",
       [](Built& b) {
         // Appended before the root element, so the writer meets it at the level of the document.
         // The rule on reserved targets has to hold there as well as inside an element.
         b.doc->appendChild(b.doc->createProcessingInstruction("xMl", "version='1.0'"));
         b.Root("r");
       },
       "", "are reserved"},
      {"instruction data that starts with white space",
       [](Built& b) { b.Root("r")->appendChild(b.doc->createProcessingInstruction("p", " x")); },
       "", "its data starts with white space"},
      {"a comment with a carriage return",
       [](Built& b) {
         b.Root("r");
         // The comment node is taken from a second, parsed document and moved over. Its text is
         // set after parsing because a parser turns a carriage return in its input into a line
         // feed, so the node could not get one from loadXML.
         IXMLDOMDocumentPtr src = CreateXMLDOMDocument();
         ASSERT_TRUE(src->loadXML("<r><!--c--></r>"));
         IXMLDOMNodePtr comment = src->documentElement()->firstChild();
         comment->setText("a\rb");
         b.doc->documentElement()->appendChild(comment);
       },
       "", "Cannot write a comment that holds a carriage return"},
  };
  for (const Case& c : cases) ExpectWrittenOrRefused(c);
}

// Bindings hidden by nested ones and back in force once those close, on elements that hold many
// of them and in long runs of siblings that reuse one prefix: each name is declared exactly
// where what is in scope says otherwise.
TEST(DomWriter, BindingsAreHiddenAndRestoredAsElementsOpenAndClose) {
  const auto numbered = [](const std::string& stem, int i) { return stem + std::to_string(i); };
  const Case cases[] = {
      {"a prefix rebound by a nested element's name, used again after it closes",
       [](Built& b) {
         // Follows p through a nested rebinding: c binds it to urn:2, the first d inherits that,
         // the second d binds it back to urn:1 for itself. After c closes, both an element name
         // and an attribute use the root's p with no new declaration.
         IXMLDOMElementPtr r = b.Root("p:r", "urn:1");
         IXMLDOMElementPtr c = b.Child(r, "p:c", "urn:2");
         b.Child(c, "p:d", "urn:2");
         b.Child(c, "p:d", "urn:1");
         b.Child(r, "p:d", "urn:1");
         b.Attr(b.Child(r, "e"), "p:a", "urn:1", "v");
       },
       "<p:r xmlns:p=\"urn:1\"><p:c xmlns:p=\"urn:2\"><p:d/><p:d xmlns:p=\"urn:1\"/></p:c><p:d/>"
       "<e p:a=\"v\"/></p:r>"},
      {"an attribute's prefix that an outer element binds to another namespace",
       [](Built& b) {
         // The first c has no prefix and nothing else on it uses p, so p can be bound to urn:2
         // right there and the attribute keeps its name. Its sibling sees the outer binding to
         // urn:1 again.
         IXMLDOMElementPtr o = b.Root("o");
         o->setAttribute("xmlns:p", "urn:1");
         b.Attr(b.Child(o, "c"), "p:a", "urn:2", "v");
         b.Attr(b.Child(o, "c"), "p:a", "urn:1", "v");
       },
       "<o xmlns:p=\"urn:1\"><c xmlns:p=\"urn:2\" p:a=\"v\"/><c p:a=\"v\"/></o>"},
      {"a default namespace rebound, undeclared and restored",
       [](Built& b) {
         // The default goes from urn:1 to urn:2, back, then to none and back. Each child d
         // inherits what its parent c declared, and the last d, directly under r, needs nothing.
         IXMLDOMElementPtr r = b.Root("r", "urn:1");
         b.Child(b.Child(r, "c", "urn:2"), "d", "urn:2");
         b.Child(b.Child(r, "c"), "d");
         b.Child(r, "d", "urn:1");
       },
       "<r xmlns=\"urn:1\"><c xmlns=\"urn:2\"><d/></c><c xmlns=\"\"><d/></c><d/></r>"},
      {"a declaration on an element that contradicts its own name",
       [](Built& b) {
         // The name of the element wins: p is written as urn:1 and the contradicting declaration
         // is dropped. The second child can then not rely on it and declares urn:2 itself. Meaning
         // leaves declarations out, so the trees still compare equal.
         IXMLDOMElementPtr r = b.Root("p:r", "urn:1");
         r->setAttribute("xmlns:p", "urn:2");
         b.Child(r, "p:c", "urn:1");
         b.Child(r, "p:c", "urn:2");
       },
       "<p:r xmlns:p=\"urn:1\"><p:c/><p:c xmlns:p=\"urn:2\"/></p:r>"},
      {"siblings that each bind one prefix to a namespace of their own",
       [=](Built& b) {
         // On each of the 300 siblings one declaration serves both the element's name and its
         // attribute. The last p:c is in the root's urn:r and gets no declaration, which holds
         // only if each earlier binding ended with its element.
         IXMLDOMElementPtr r = b.Root("p:r", "urn:r");
         for (int i = 0; i < 300; ++i)
           b.Attr(b.Child(r, "p:c", numbered("urn:", i)), "p:a", numbered("urn:", i), "v");
         b.Child(r, "p:c", "urn:r");
       },
       [=] {
         std::string out = "<p:r xmlns:p=\"urn:r\">";
         for (int i = 0; i < 300; ++i)
           out += "<p:c xmlns:p=\"" + numbered("urn:", i) + "\" p:a=\"v\"/>";
         return out + "<p:c/></p:r>";
       }()},
      {"siblings that each bind many prefixes, the same ones to other namespaces",
       [=](Built& b) {
         IXMLDOMElementPtr r = b.Root("r");
         // As 7 and 40 have no common factor, (i * 7) % 40 takes each value from 0 to 39 once, so
         // the 40 attributes of one c are in 40 namespaces; for k = 2 and i = 6 it is 200 + 2,
         // urn:202. They have to differ, because all have the local name a and two in one
         // namespace would be refused. The step of 100 per k keeps the siblings' URIs apart.
         for (int k = 0; k < 20; ++k) {
           IXMLDOMElementPtr c = b.Child(r, "c");
           for (int i = 0; i < 40; ++i)
             b.Attr(c, numbered("q", i) + ":a", numbered("urn:", 100 * k + (i * 7) % 40), "v");
         }
         // No binding of q7 may be left over from the 20 siblings before, so it is declared afresh
         // here.
         b.Attr(b.Child(r, "c"), "q7:a", "urn:x", "v");
       },
       [=] {
         std::string out = "<r>";
         for (int k = 0; k < 20; ++k) {
           out += "<c";
           for (int i = 0; i < 40; ++i)
             out += " xmlns:" + numbered("q", i) + "=\"" +
                    numbered("urn:", 100 * k + (i * 7) % 40) + "\" " + numbered("q", i) +
                    ":a=\"v\"";
           out += "/>";
         }
         return out + "<c xmlns:q7=\"urn:x\" q7:a=\"v\"/></r>";
       }()},
      {"an element with many declarations that its descendants use and rebind",
       [=](Built& b) {
         IXMLDOMElementPtr r = b.Root("r");
         // The root binds p0 to p299. The children p0:c, p50:c and so on to p250:c find their
         // prefixes there without a declaration of their own. Then o hides just p5, and the p5:c
         // after it has the root's urn:5 again.
         for (int i = 0; i < 300; ++i) r->setAttribute(numbered("xmlns:p", i), numbered("urn:", i));
         for (int i = 0; i < 300; i += 50) b.Child(r, numbered("p", i) + ":c", numbered("urn:", i));
         IXMLDOMElementPtr o = b.Child(r, "o");
         o->setAttribute("xmlns:p5", "urn:other");
         b.Child(o, "p5:c", "urn:5");
         b.Child(r, "p5:c", "urn:5");
       },
       [=] {
         std::string out = "<r";
         for (int i = 0; i < 300; ++i)
           out += " xmlns:" + numbered("p", i) + "=\"" + numbered("urn:", i) + "\"";
         out += ">";
         for (int i = 0; i < 300; i += 50) out += "<" + numbered("p", i) + ":c/>";
         return out + "<o xmlns:p5=\"urn:other\"><p5:c xmlns:p5=\"urn:5\"/></o><p5:c/></r>";
       }()},
      {"a chain that rebinds one prefix at every level, an attribute at the bottom",
       [=](Built& b) {
         // The 100 levels bind p to urn:0 up to urn:99. The outermost p does stand for the
         // attribute's urn:0, but 99 nested bindings hide it, and the innermost p is in use by the
         // element's own name. What remains is a made-up prefix.
         IXMLDOMElementPtr e = b.Root("p:e", "urn:0");
         for (int i = 1; i < 100; ++i) e = b.Child(e, "p:e", numbered("urn:", i));
         b.Attr(e, "p:a", "urn:0", "v");
       },
       [=] {
         std::string out;
         // Only the 99 outer elements have an opening and a closing tag; the innermost has no
         // children and is written as a single empty tag between the two loops.
         for (int i = 0; i < 99; ++i) out += "<p:e xmlns:p=\"" + numbered("urn:", i) + "\">";
         out += "<p:e xmlns:p=\"urn:99\" xmlns:ns1=\"urn:0\" ns1:a=\"v\"/>";
         for (int i = 0; i < 99; ++i) out += "</p:e>";
         return out;
       }()},
      // The prefix found for a namespace is the innermost one that nothing hides.
      {"an attribute's namespace under a prefix that a nested declaration hides",
       [](Built& b) {
         // Both p:x attributes lose p to their element's name and need another prefix for urn:2.
         // Inside o, b means urn:3, so a is the only choice. Outside, a and b both fit and the
         // expected text takes b, the one declared later.
         IXMLDOMElementPtr r = b.Root("r");
         r->setAttribute("xmlns:a", "urn:2");
         r->setAttribute("xmlns:b", "urn:2");
         IXMLDOMElementPtr o = b.Child(r, "o");
         o->setAttribute("xmlns:b", "urn:3");
         b.Attr(b.Child(o, "p:c", "urn:1"), "p:x", "urn:2", "v");
         b.Attr(b.Child(r, "p:c", "urn:1"), "p:x", "urn:2", "v");
       },
       "<r xmlns:a=\"urn:2\" xmlns:b=\"urn:2\"><o xmlns:b=\"urn:3\"><p:c xmlns:p=\"urn:1\" "
       "a:x=\"v\"/></o><p:c xmlns:p=\"urn:1\" b:x=\"v\"/></r>"},
      // Made-up prefixes skip those in scope and on the element, and are free again once the
      // element that bound them closes.
      {"many attributes of one prefix in different namespaces",
       [=](Built& b) {
         // The first attribute finds p free and keeps it; the other 59 take made-up prefixes. ns3
         // is skipped because r binds it, and ns5 because the attribute ns5:b on the same element
         // wants it. After c closes, p is free again and d can bind it.
         IXMLDOMElementPtr r = b.Root("r");
         r->setAttribute("xmlns:ns3", "urn:x");
         IXMLDOMElementPtr c = b.Child(r, "c");
         for (int i = 0; i < 60; ++i) b.Attr(c, numbered("p:a", i), numbered("urn:", i), "v");
         b.Attr(c, "ns5:b", "urn:b", "v");
         b.Attr(b.Child(r, "d"), "p:a", "urn:1", "v");
       },
       [=] {
         std::string out = "<r xmlns:ns3=\"urn:x\"><c xmlns:p=\"urn:0\" p:a0=\"v\"";
         for (int i = 1, n = 1; i < 60; ++i, ++n) {
           // Steps n over the two taken numbers: i = 1, 2, 3, 4, 5 give ns1, ns2, ns4, ns6, ns7,
           // and i = 59 gives ns61. One step is enough, as the taken numbers are not next to each
           // other.
           if (n == 3 || n == 5) ++n;
           const std::string prefix = numbered("ns", n);
           out += " xmlns:" + prefix + "=\"" + numbered("urn:", i) + "\" " + prefix + ":" +
                  numbered("a", i) + "=\"v\"";
         }
         return out + " xmlns:ns5=\"urn:b\" ns5:b=\"v\"/><d xmlns:p=\"urn:1\" p:a=\"v\"/></r>";
       }()},
      {"made-up prefixes used again once their element closes",
       [](Built& b) {
         // Each of the two siblings starts again from ns1, so the numbers do not grow along the
         // document. The c nested in another c also gets ns1, since its parent binds no such
         // prefix.
         IXMLDOMElementPtr r = b.Root("p:r", "urn:1");
         for (int i = 0; i < 2; ++i) {
           IXMLDOMElementPtr c = b.Child(r, "p:c", "urn:1");
           b.Attr(c, "p:a", "urn:2", "v");
           b.Attr(c, "p:b", "urn:3", "v");
         }
         b.Attr(b.Child(b.Child(r, "p:c", "urn:1"), "p:c", "urn:1"), "p:a", "urn:2", "v");
       },
       "<p:r xmlns:p=\"urn:1\"><p:c xmlns:ns1=\"urn:2\" ns1:a=\"v\" xmlns:ns2=\"urn:3\" "
       "ns2:b=\"v\"/><p:c xmlns:ns1=\"urn:2\" ns1:a=\"v\" xmlns:ns2=\"urn:3\" ns2:b=\"v\"/>"
       "<p:c><p:c xmlns:ns1=\"urn:2\" ns1:a=\"v\"/></p:c></p:r>"},
      {"a made-up prefix skipped where it is bound and chosen where it is not",
       [](Built& b) {
         // Inside a, ns1 already means urn:9, so the attribute gets ns2. The second p:r lies
         // outside a, where ns1 is free.
         IXMLDOMElementPtr o = b.Root("o");
         IXMLDOMElementPtr a = b.Child(o, "a");
         a->setAttribute("xmlns:ns1", "urn:9");
         b.Attr(b.Child(a, "p:r", "urn:1"), "p:b", "urn:2", "v");
         b.Attr(b.Child(o, "p:r", "urn:1"), "p:b", "urn:3", "v");
       },
       "<o><a xmlns:ns1=\"urn:9\"><p:r xmlns:p=\"urn:1\" xmlns:ns2=\"urn:2\" ns2:b=\"v\"/></a>"
       "<p:r xmlns:p=\"urn:1\" xmlns:ns1=\"urn:3\" ns1:b=\"v\"/></o>"},
      {"a made-up prefix that an outer element bound stays bound inside",
       [](Built& b) {
         // A made-up binding is in scope for descendants like one the document declared: p:b in
         // urn:2 reuses ns1 from the root, and the next made-up prefix has to be ns2.
         IXMLDOMElementPtr r = b.Root("p:r", "urn:1");
         b.Attr(r, "p:a", "urn:2", "v");
         IXMLDOMElementPtr c = b.Child(r, "p:c", "urn:1");
         b.Attr(c, "p:b", "urn:2", "v");
         b.Attr(c, "p:d", "urn:3", "v");
       },
       "<p:r xmlns:p=\"urn:1\" xmlns:ns1=\"urn:2\" ns1:a=\"v\"><p:c ns1:b=\"v\" "
       "xmlns:ns2=\"urn:3\" ns2:d=\"v\"/></p:r>"},
  };
  for (const Case& c : cases) ExpectWrittenOrRefused(c);
}

// The sizes of names and pieces just within and just beyond what the reader accepts.
TEST(DomWriter, SizesTheReaderRefusesAreRefused) {
  // The limits come from the reader's own header, but the refusal texts below spell out 50000 and
  // 9500000. If a limit changes, those texts have to change with it.
  constexpr std::size_t kName = dom::kMaxName;
  constexpr std::size_t kPiece = dom::kMaxPiece;
  const auto element = [](std::string name) {
    // A name with a prefix gets a namespace, so that these cases turn on size and not on an
    // unbound prefix. Prefix and local name are measured apart: 50000 bytes of p followed by ":r"
    // are accepted, though the whole name is 50002 bytes long. The name is captured by value
    // because the lambda outlives the call that makes it.
    return [name](Built& b) { b.Root(name, name.find(':') != std::string::npos ? "urn:1" : ""); };
  };
  const auto attribute = [](std::size_t name, std::size_t value) {
    return [=](Built& b) {
      b.Root("r")->setAttribute(std::string(name, 'a'), std::string(value, 'v'));
    };
  };
  // The comment's own markup, <!-- and -->, takes seven bytes. Text of kPiece - 7 bytes thus fills
  // the limit exactly, and one byte more gives the 9500001 in the message.
  const auto comment = [](std::size_t size) {
    return [=](Built& b) {
      IXMLDOMDocumentPtr src = CreateXMLDOMDocument();
      ASSERT_TRUE(src->loadXML("<r><!--c--></r>"));
      IXMLDOMNodePtr c = src->documentElement()->firstChild();
      // The long text is set on the parsed node afterwards, so the donor document stays small and
      // the reader's limits play no part in the building.
      c->setText(std::string(size, 'c'));
      b.Root("r")->appendChild(c);
    };
  };
  // With a target of one letter the markup is <?p, a space and ?>, six bytes in all, hence kPiece
  // - 6 as the longest data that fits.
  const auto instruction = [](std::size_t target, std::size_t data) {
    return [=](Built& b) {
      b.Root("r")->appendChild(
          b.doc->createProcessingInstruction(std::string(target, 'p'), std::string(data, 'd')));
    };
  };
  // A section's markup takes 12 bytes, so one of kPiece bytes holds kPiece - 12 of content. After
  // kPiece - 13 letters one byte is left, too little for the two-byte character, which must not be
  // cut in half. After kPiece - 14 letters two bytes are left, so the limit falls within the first
  // ]]>, a sequence that cannot stand whole inside a section.
  const auto cdata = [](std::string text) {
    return [text](Built& b) {
      IXMLDOMDocumentPtr src = CreateXMLDOMDocument();
      ASSERT_TRUE(src->loadXML("<r><![CDATA[x]]></r>"));
      IXMLDOMNodePtr c = src->documentElement()->firstChild();
      c->setText(text);
      b.Root("r")->appendChild(c);
    };
  };
  // The seven digits make each name distinct and bring it to 49997 bytes, within the limit for a
  // single name. 100 names come to about 5.0 million bytes and 150 to about 7.5 million, on either
  // side of the 7000000 in the message, so the total is what decides.
  const auto names = [](int count) {
    return [=](Built& b) {
      IXMLDOMElementPtr r = b.Root("r");
      for (int i = 0; i < count; ++i)
        b.Child(r, std::string(49990, 'n') + std::to_string(1000000 + i));
    };
  };
  const Case cases[] = {
      {"an element name at the limit", element(std::string(kName, 'e')), "*"},
      {"an element name beyond it", element(std::string(kName + 1, 'e')), "",
       "of 50001 bytes: a reader accepts names of at most 50000 bytes"},
      {"a prefix at the limit", element(std::string(kName, 'p') + ":r"), "*"},
      {"a prefix beyond it", element(std::string(kName + 1, 'p') + ":r"), "",
       "Cannot write the prefix"},
      {"an attribute name beyond it", attribute(kName + 1, 1), "",
       "Cannot write the attribute name"},
      {"an instruction target at the limit", instruction(kName, 1), "*"},
      {"an instruction target beyond it", instruction(kName + 1, 1), "",
       "Cannot write the processing instruction target"},
      // <r a="..."/>: nine bytes around the value.
      {"a start tag at the limit", attribute(1, kPiece - 9), "*"},
      {"a start tag beyond it", attribute(1, kPiece - 8), "",
       "Cannot write the element 'r': its start tag takes 9500001 bytes, and a reader accepts at "
       "most 9500000 bytes in one piece"},
      {"a start tag beyond it by its declarations",
       [](Built& b) {
         // The declaration's URI and the attribute's value are each about half the limit and would
         // fit alone. Only their sum with the markup goes beyond it, so declarations must be
         // counted in the size of the start tag.
         IXMLDOMElementPtr r = b.Root("r");
         r->setAttribute("xmlns:p", "urn:" + std::string(kPiece / 2, 'u'));
         r->setAttribute("a", std::string(kPiece / 2, 'v'));
       },
       "", "its start tag takes"},
      {"a comment at the limit", comment(kPiece - 7), "*"},
      {"a comment beyond it", comment(kPiece - 6), "",
       "Cannot write a comment of 9500001 bytes: a reader accepts at most 9500000 bytes"},
      {"an instruction at the limit", instruction(1, kPiece - 6), "*"},
      {"an instruction beyond it", instruction(1, kPiece - 5), "",
       "Cannot write a processing instruction of 9500001 bytes"},
      // Split into sections that read back as one node.
      {"CDATA over twice the limit", cdata(std::string(2 * kPiece + 100, 'c')), "*"},
      {"CDATA split next to a character of several bytes",
       cdata(std::string(kPiece - 13, 'c') + "\xC3\xA9" + std::string(10, 'c')), "*"},
      {"CDATA split next to ]]>", cdata(std::string(kPiece - 14, 'c') + "]]>]]>"), "*"},
      // A reader reads a carriage return in CDATA as a line feed.
      {"CDATA with a carriage return", cdata("a\rb\r\nc"), "",
       "Cannot write a CDATA section that holds a carriage return"},
      {"distinct names within what the reader is sure to take", names(100), "*"},
      {"distinct names beyond it", names(150), "",
       "its distinct names and namespace URIs take more than the 7000000 bytes"},
      // Each child declares the same URI again: 8 MB declared, 40 KB of it distinct.
      {"one namespace URI declared over and over, past the bound in all",
       [](Built& b) {
         // The root has no namespace and the children are siblings, so none of them can inherit
         // the binding and the URI is written out 200 times. The text passes 7000000 bytes while
         // the distinct names stay far below.
         IXMLDOMElementPtr r = b.Root("r");
         const std::string uri = "urn:" + std::string(40000, 'u');
         for (int i = 0; i < 200; ++i) b.Child(r, "c", uri);
       },
       "*"},
  };
  for (const Case& c : cases) ExpectWrittenOrRefused(c);
}

using wagemill_testing::Escaped;

// Every byte that XML text can hold, and those it cannot, at every place in values short and
// long: the writer tests most bytes several at a time, so that a byte is escaped (or refused)
// wherever it falls among them.
TEST(DomWriter, EveryCharacterIsEscapedOrRefusedWhereverItStands) {
  std::vector<std::string> characters;
  // The form with a count makes a string of one byte even for zero, which a conversion from a C
  // string would turn into an empty one.
  for (int c = 0; c < 0x80; ++c) characters.emplace_back(1, static_cast<char>(c));
  // Characters of two, three and four bytes in UTF-8. U+FFFD is the last one allowed before U+FFFE
  // and U+FFFF, which XML 1.0 excludes, and the three differ only in their last byte or two.
  for (const char* c : {"\xC2\x80", "\xC3\xA9", "\xE2\x82\xAC", "\xEF\xBF\xBD", "\xEF\xBF\xBE",
                        "\xEF\xBF\xBF", "\xF0\x9F\x98\x80"})
    characters.emplace_back(c);
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  // The element is never attached to the document; xml() on it writes just the element. It is
  // reused throughout, and each round replaces both its text and its attribute.
  IXMLDOMElementPtr e(doc->createNode(NODE_ELEMENT, "e", ""));
  // The short lengths lie around 8 and 16 bytes, so a value can be shorter than a group of eight,
  // fill it exactly, or leave a rest of one byte. The long one puts a character deep inside a
  // value and at its very end.
  for (const std::size_t length : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                   std::size_t{17}, std::size_t{70001}}) {
    const std::vector<std::size_t> places = {0, 1, 6, 7, 8, 9, 15, 16, length / 2, length - 1};
    for (const std::string& character : characters) {
      for (const std::size_t place : places) {
        // One list of places serves all the lengths. For a length of 7, places 7 and up fall
        // outside the text and are passed over.
        if (place >= length) continue;
        std::string text(length, 'x');
        // One x gives way to the whole character, so the text grows by up to three bytes: a length
        // of 7 with a four-byte character gives 10 bytes.
        text.replace(place, 1, character);
        SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(place) + ": " +
                     std::to_string(static_cast<unsigned char>(character[0])));
        e->setText(text);
        e->setAttribute("a", text);
        const unsigned char first = static_cast<unsigned char>(character[0]);
        // Stays null for a character that can be written. Otherwise it holds the code point as the
        // error message spells it.
        const char* refused = character == "\xEF\xBF\xBE"   ? "U+FFFE"
                              : character == "\xEF\xBF\xBF" ? "U+FFFF"
                                                            : nullptr;
        // Declared outside the block below because `refused` may point into it until the check.
        // "U+001F" and its terminating zero take seven of the eight bytes.
        char control[8];
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows. 0x7F is allowed as well and so goes through the comparison of the written text.
        if (first < 0x20 && first != '\t' && first != '\n' && first != '\r') {
          std::snprintf(control, sizeof control, "U+%04X", first);
          refused = control;
        }
        if (refused) {
          wagemill_testing::ExpectComError([&] { e->xml(); }, E_FAIL,
                                           std::string("The document holds the character ") +
                                               refused + ", which XML 1.0 cannot represent");
          continue;
        }
        // One call covers both places a character can stand in, the attribute's value and the
        // element's text. The flag tells Escaped which of the two is meant, as the escaping is not
        // the same in both.
        EXPECT_EQ(e->xml(),
                  "<e a=\"" + Escaped(text, true) + "\">" + Escaped(text, false) + "</e>");
      }
    }
  }
}

TEST(DomWriter, RefusedSaveLeavesTheFileAndRepairedSaveLoadsBack) {
  TempDir dir;
  const std::string path = (dir / "out.xml").string();
  { std::ofstream(path) << "old"; }
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMElementPtr r(doc->appendChild(doc->createNode(NODE_ELEMENT, "p:r", "urn:1")));
  // Set without a namespace, q:a is an attribute the writer cannot express, so the save has to
  // fail.
  r->setAttribute("q:a", "unbound");
  wagemill_testing::ExpectComError([&] { doc->save(path); }, E_FAIL, "'q:a'");
  // The old content must survive, so a save may not empty or overwrite the target before the whole
  // document has proved writable.
  EXPECT_EQ(ReadFile(path), "old");
  r->removeAttribute("q:a");
  // In place of the refused attribute comes one the writer can repair: the element uses p for
  // urn:1, so p:b in urn:2 is written under another prefix and the same document now saves.
  IXMLDOMNodePtr a = doc->createNode(NODE_ATTRIBUTE, "p:b", "urn:2");
  a->setText("v");
  r->attributes()->setNamedItem(a);
  doc->save(path);
  IXMLDOMDocumentPtr back = CreateXMLDOMDocument();
  ASSERT_TRUE(back->load(path)) << back->parseError()->reason();
  EXPECT_EQ(Meaning(back), Meaning(doc));
  // Meaning ignores prefixes, so it would not notice if the element had lost its own. That the
  // repair touches only the attribute is checked here.
  EXPECT_EQ(back->documentElement()->nodeName(), "p:r");
}

// Trees the parser's caps refuse: a save refuses them with the cap in its message and leaves
// the old file; xml() still writes them.
TEST(DomWriter, SavesRefuseWhatTheReaderRefusesAndXmlStillWritesIt) {
  const auto deep = [](int depth) {
    return [=](Built& b) {
      // The root counts as the first level, so the loop adds depth - 1 elements. A tree 258 deep
      // is still reported at level 257, the first one beyond the limit.
      IXMLDOMNodePtr e = b.Root("r");
      for (int i = 1; i < depth; ++i) e = b.Child(e, "a");
    };
  };
  const auto wide = [](int attributes, int declarations) {
    return [=](Built& b) {
      // Attributes and declarations are counted apart: 10000 of the one and 1000 of the other on a
      // single element are accepted, although there are 11000 in its start tag.
      IXMLDOMElementPtr r = b.Root("r");
      for (int i = 0; i < declarations; ++i)
        r->setAttribute("xmlns:p" + std::to_string(i), "urn:" + std::to_string(i));
      for (int i = 0; i < attributes; ++i) r->setAttribute("a" + std::to_string(i), "v");
    };
  };
  // The element's own namespace takes one declaration more than those it holds.
  const auto declared_and_own = [](int declarations) {
    return [=](Built& b) {
      // The default declaration for urn:own is not among those set here and the writer adds it, so
      // 999 set declarations make 1000 written ones and 1000 make 1001.
      IXMLDOMElementPtr r = b.Root("r", "urn:own");
      for (int i = 0; i < declarations; ++i)
        r->setAttribute("xmlns:p" + std::to_string(i), "urn:" + std::to_string(i));
    };
  };
  // Attributes each in a namespace of its own, which the writer declares.
  const auto generated = [](int count) {
    return [=](Built& b) {
      // The tree holds no declaration at all, yet the writer must add one per attribute. The limit
      // thus applies to what is written and not to what the tree holds.
      IXMLDOMElementPtr r = b.Root("r");
      for (int i = 0; i < count; ++i)
        b.Attr(r, "q" + std::to_string(i) + ":a", "urn:" + std::to_string(i), "v");
    };
  };
  const Case cases[] = {
      {"256 elements deep", deep(256), "*"},
      {"257 elements deep", deep(257), "",
       "Cannot write the element 'a': it lies 257 elements deep, and a reader accepts at most "
       "256"},
      {"257 elements deep with text in the last",
       [](Built& b) {
         IXMLDOMNodePtr e = b.Root("r");
         for (int i = 1; i < 257; ++i) e = b.Child(e, "a");
         e->setText("t");
       },
       "", "Cannot write the element 'a': it lies 257 elements deep"},
      {"258 elements deep", deep(258), "",
       "Cannot write the element 'a': it lies 257 elements deep"},
      {"10000 attributes", wide(10000, 0), "*"},
      {"10001 attributes", wide(10001, 0), "",
       "Cannot write the element 'r': it has 10001 attributes, and a reader accepts at most "
       "10000"},
      {"10000 attributes besides 1000 declarations", wide(10000, 1000), "*"},
      {"1001 declarations", wide(0, 1001), "",
       "Cannot write the element 'r': it is written with 1001 namespace declarations, and a "
       "reader accepts at most 1000"},
      {"999 declarations and the element's own", declared_and_own(999), "*"},
      {"1000 declarations and the element's own", declared_and_own(1000), "",
       "it is written with 1001 namespace declarations"},
      {"1000 namespaces of attributes", generated(1000), "*"},
      {"1001 namespaces of attributes", generated(1001), "",
       "it is written with 1001 namespace declarations"},
  };
  // ExpectWrittenOrRefused does not fit here, because it expects xml() to throw for a refused
  // case, while in this test only save() refuses.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    c.build(b);
    TempDir dir;
    const std::string path = (dir / "out.xml").string();
    { std::ofstream(path) << "old"; }
    // Taken before the save and for refused cases too, so an exception here would fail the test.
    // It later serves as the expected content of the file.
    const std::string text = b.doc->xml();
    if (c.written.empty()) {
      wagemill_testing::ExpectComError([&] { b.doc->save(path); }, E_FAIL, c.refusal);
      EXPECT_EQ(ReadFile(path), "old");
      // The single entry is out.xml itself, so a refused save may not leave another file behind in
      // the directory.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()),
                1);
      // The text is there to see, though it does not read back.
      IXMLDOMDocumentPtr back = CreateXMLDOMDocument();
      // Shows that the refusal matches the reader: the text that save() would not write is one
      // that loadXML does not accept.
      EXPECT_FALSE(back->loadXML(text));
      continue;
    }
    b.doc->save(path);
    // save() and xml() have to give the same bytes when both succeed, so what the other tests
    // check through xml() holds for saved files as well.
    EXPECT_EQ(ReadFile(path), text);
    IXMLDOMDocumentPtr back = CreateXMLDOMDocument();
    ASSERT_TRUE(back->load(path)) << back->parseError()->reason();
    EXPECT_EQ(Meaning(back), Meaning(b.doc));
  }
}

}  // namespace
}  // namespace nexloS
