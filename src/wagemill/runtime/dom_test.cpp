/*
 * Exercises the XML document model through its public smart pointers and compares the results as
 * text. A test gets a document from Parse or CreateXMLDOMDocument, edits or queries its nodes, and
 * then usually checks xml(), which shows structure, namespaces and escaping in one string. Refused
 * calls go through ExpectComError, which takes the expected code and sometimes a piece of the
 * message, while failed loads are read from parseError(). Tests that touch the disk work in a
 * TempDir, and several count its entries afterwards to show that a save left nothing extra behind.
 */
#include "wagemill/runtime/dom.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support.h"

namespace nexloS {
namespace {

namespace fs = std::filesystem;

// A failed load is recorded with EXPECT, so the caller still gets the document and runs on.
// Callers that go straight to documentElement() may then report further errors, of which the parse
// reason printed here is the one to read first.
IXMLDOMDocumentPtr Parse(const std::string& xml) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  EXPECT_TRUE(doc);
  EXPECT_TRUE(doc->loadXML(xml)) << doc->parseError()->reason();
  return doc;
}

// The reason of a failed parse, or "" when it succeeded.
std::string ParseFailure(const std::string& xml) {
  // loadXML reports bad input by returning false, not by throwing, so the reason has to be fetched
  // from the document. The nonzero code is checked on the way because a zero code is how a
  // document says that nothing went wrong.
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  if (doc->loadXML(xml)) return "";
  EXPECT_NE(doc->parseError()->errorCode(), 0);
  return doc->parseError()->reason();
}

using wagemill_testing::ExpectComError;
using wagemill_testing::ReadFile;
using wagemill_testing::TempDir;

TEST(Dom, NodeKindsHaveTheirNamesAndTypeStrings) {
  // The XML declaration is kept as a node of its own: the first child is an instruction named
  // "xml", followed by the comment, then "pi", then the root. Code that takes firstChild() for the
  // root would get the declaration here.
  IXMLDOMDocumentPtr doc =
      Parse("<?xml version='1.0'?><!--c--><?pi data?><r a='1'>t<![CDATA[x]]></r>");
  struct Case {
    IXMLDOMNodePtr node;
    DOMNodeType type;
    const char* type_string;
    const char* name;
  };
  IXMLDOMNodePtr root = doc->documentElement();
  const Case cases[] = {
      {doc, NODE_DOCUMENT, "document", "#document"},
      {doc->firstChild(), NODE_PROCESSING_INSTRUCTION, "processinginstruction", "xml"},
      {doc->firstChild()->nextSibling(), NODE_COMMENT, "comment", "#comment"},
      {doc->firstChild()->nextSibling()->nextSibling(), NODE_PROCESSING_INSTRUCTION,
       "processinginstruction", "pi"},
      {root, NODE_ELEMENT, "element", "r"},
      {root->attributes()->item(0), NODE_ATTRIBUTE, "attribute", "a"},
      {root->firstChild(), NODE_TEXT, "text", "#text"},
      {root->lastChild(), NODE_CDATA_SECTION, "cdatasection", "#cdata-section"},
      {doc->createDocumentFragment(), NODE_DOCUMENT_FRAGMENT, "documentfragment",
       "#document-fragment"},
  };
  // The type strings are the lower-case names without separators, while nodeName() gives "#..."
  // names to kinds that have no name of their own. An instruction answers with its target.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.node->nodeType(), c.type);
    EXPECT_EQ(c.node->nodeTypeString(), c.type_string);
    EXPECT_EQ(c.node->nodeName(), c.name);
  }
}

// Before any load, parseError() already yields an object with code 0, so callers can query it
// without testing for an empty reference. The missing root and first child, by contrast, are empty
// references.
TEST(Dom, NewDocumentIsEmptyAndAsync) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  EXPECT_TRUE(doc->async());
  doc->setAsync(false);
  doc->setValidateOnParse(false);
  EXPECT_FALSE(doc->async());
  EXPECT_FALSE(doc->validateOnParse());
  EXPECT_FALSE(doc->documentElement());
  EXPECT_FALSE(doc->firstChild());
  EXPECT_EQ(doc->parseError()->errorCode(), 0);
}

// A name without a prefix may still carry a namespace, so "EIN" in urn:w2 has an empty prefix().
// With "p:EIN" nodeName() keeps the prefix and baseName() drops it.
TEST(Dom, CreateNodeKeepsNameAndNamespace) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMNodePtr e = doc->createNode(NODE_ELEMENT, "EIN", "urn:w2");
  EXPECT_EQ(e->nodeName(), "EIN");
  EXPECT_EQ(e->namespaceURI(), "urn:w2");
  EXPECT_EQ(e->prefix(), "");
  IXMLDOMNodePtr p = doc->createNode(NODE_ELEMENT, "p:EIN", "urn:w2");
  EXPECT_EQ(p->nodeName(), "p:EIN");
  EXPECT_EQ(p->baseName(), "EIN");
  IXMLDOMNodePtr a = doc->createNode(NODE_ATTRIBUTE, "Version", "");
  EXPECT_EQ(a->nodeType(), NODE_ATTRIBUTE);
  EXPECT_EQ(a->namespaceURI(), "");
  EXPECT_EQ(doc->createElement("x")->namespaceURI(), "");
  // The data of an instruction is one plain string: text() returns it with its quotes as given,
  // not split into version and encoding.
  IXMLDOMNodePtr pi = doc->createProcessingInstruction("xml", "version='1.0' encoding='UTF-8'");
  EXPECT_EQ(pi->nodeName(), "xml");
  EXPECT_EQ(pi->text(), "version='1.0' encoding='UTF-8'");
}

TEST(Dom, BadNamesAreRefused) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  struct Case {
    int type;
    const char* name;
    const char* uri;
  };
  // Besides malformed names, the table holds well-formed ones that clash with their namespace:
  // "p:x" has a prefix but no URI to bind it to, attribute "a" has a URI but no prefix, though an
  // unprefixed attribute is in no namespace, and "xmlns:a" uses the prefix reserved for
  // declarations. The last case is a kind that takes no name.
  const Case cases[] = {{NODE_ELEMENT, "", ""},         {NODE_ELEMENT, "1a", ""},
                        {NODE_ELEMENT, "a b", ""},      {NODE_ELEMENT, "a:", "urn:x"},
                        {NODE_ELEMENT, "p:x", ""},      {NODE_ELEMENT, "a:b:c", "urn:x"},
                        {NODE_ATTRIBUTE, "a", "urn:x"}, {NODE_ELEMENT, "xmlns:a", "urn:x"},
                        {NODE_ELEMENT, "<x>", ""},      {NODE_COMMENT, "x", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectComError([&] { doc->createNode(c.type, c.name, c.uri); }, E_INVALIDARG);
  }
  ExpectComError([&] { doc->createElement("x")->setAttribute("a b", "v"); }, E_INVALIDARG);
  // "?>" ends an instruction, so data containing it would be cut short when the document is read
  // back. It is refused at creation.
  ExpectComError([&] { doc->createProcessingInstruction("p", "a?>b"); }, E_INVALIDARG);
}

TEST(Dom, EmptyReferencesRaisePointerErrors) {
  IXMLDOMNodePtr none;
  // The call is made through an empty reference, so the smart pointer itself has to raise the
  // error instead of dereferencing null.
  ExpectComError([&] { none->nodeName(); }, E_POINTER);
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMNodePtr e = doc->createElement("e");
  ExpectComError([&] { e->appendChild(none); }, E_POINTER);
  ExpectComError([&] { e->removeChild(none); }, E_POINTER);
  ExpectComError([&] { e->attributes()->setNamedItem(none); }, E_POINTER);
  // Kinds without an attribute map answer with an empty reference.
  EXPECT_FALSE(doc->attributes());
  EXPECT_FALSE(Parse("<r>t</r>")->documentElement()->firstChild()->attributes());
}

// A node has one parent and one place, so inserting a node that is already in the list moves it.
// Moving c to the front and back again checks that its old neighbours are relinked both times, and
// that the ends of the list have no sibling beyond them.
TEST(Dom, InsertingMovesWithinADocument) {
  IXMLDOMDocumentPtr doc = Parse("<r><a/><b/><c/></r>");
  IXMLDOMNodePtr r = doc->documentElement();
  IXMLDOMNodePtr a = r->firstChild();
  IXMLDOMNodePtr c = r->lastChild();
  r->insertBefore(c, a);
  EXPECT_EQ(r->xml(), "<r><c/><a/><b/></r>");
  r->appendChild(c);
  EXPECT_EQ(r->xml(), "<r><a/><b/><c/></r>");
  EXPECT_EQ(c->previousSibling()->nodeName(), "b");
  EXPECT_FALSE(c->nextSibling());
  EXPECT_FALSE(a->previousSibling());
  EXPECT_EQ(a->parentNode(), r);
}

TEST(Dom, InsertingMovesBetweenDocumentsAndOutOfFragments) {
  IXMLDOMDocumentPtr one = Parse("<r><a>1</a></r>");
  IXMLDOMDocumentPtr two = Parse("<s/>");
  IXMLDOMNodePtr a = one->documentElement()->firstChild();
  // No import step is needed between documents: appending takes the node, with its content, out of
  // the first tree and into the second.
  two->documentElement()->appendChild(a);
  EXPECT_EQ(one->documentElement()->xml(), "<r/>");
  EXPECT_EQ(two->documentElement()->xml(), "<s><a>1</a></s>");

  // A fragment acts as an ordinary parent until it is inserted itself. Then its children move in
  // order and it stays behind, empty and reusable.
  IXMLDOMDocumentFragmentPtr fragment = two->createDocumentFragment();
  IXMLDOMNodePtr x = fragment->appendChild(two->createElement("x"));
  fragment->appendChild(two->createElement("y"));
  one->documentElement()->appendChild(x);  // one child out of the fragment
  EXPECT_EQ(fragment->xml(), "<y/>");
  EXPECT_EQ(x->parentNode(), one->documentElement());
  one->documentElement()->appendChild(fragment);  // the fragment's children, not the fragment
  EXPECT_EQ(one->documentElement()->xml(), "<r><x/><y/></r>");
  EXPECT_FALSE(fragment->hasChildNodes());
}

// Each refusal must come before anything is unlinked, which the unchanged xml() at the end shows.
// A node may not go under its own descendant or under itself, since the subtree would then be cut
// off from the document and hold itself.
TEST(Dom, InsertionRefusesCyclesAndSecondRoots) {
  IXMLDOMDocumentPtr doc = Parse("<r><a><b/></a></r>");
  IXMLDOMNodePtr a = doc->documentElement()->firstChild();
  IXMLDOMNodePtr b = a->firstChild();
  ExpectComError([&] { b->appendChild(a); }, E_FAIL, "descendant");
  ExpectComError([&] { a->appendChild(a); }, E_FAIL, "descendant");
  ExpectComError([&] { doc->appendChild(doc->createElement("second")); }, E_FAIL, "one root");
  // The reference node is the parent of a, not one of its children, so there is no place to insert
  // before. This is a bad argument, not a failed operation, hence the other code.
  ExpectComError([&] { a->insertBefore(doc->createElement("z"), doc->documentElement()); },
                 E_INVALIDARG);
  EXPECT_EQ(doc->xml(), "<r><a><b/></a></r>");
}

TEST(Dom, ReplaceAndRemoveHandBackTheDetachedChild) {
  IXMLDOMDocumentPtr doc = Parse("<r><a>1</a><b>2</b></r>");
  IXMLDOMNodePtr r = doc->documentElement();
  // The call returns the child that was taken out, not the new one, following the DOM convention.
  // The returned reference is what keeps the old child and its content alive.
  IXMLDOMNodePtr old = r->replaceChild(doc->createElement("n"), r->firstChild());
  EXPECT_EQ(old->xml(), "<a>1</a>");
  EXPECT_FALSE(old->parentNode());
  EXPECT_EQ(r->xml(), "<r><n/><b>2</b></r>");
  IXMLDOMNodePtr removed = r->removeChild(r->lastChild());
  EXPECT_EQ(removed->text(), "2");
  EXPECT_EQ(r->xml(), "<r><n/></r>");
  // The node has no parent after the first removal, so a second one is an error rather than a
  // silent no-op.
  ExpectComError([&] { r->removeChild(removed); }, E_INVALIDARG);
}

TEST(Dom, DetachedNodesLiveWhileReferenced) {
  IXMLDOMNodePtr kept;
  {
    IXMLDOMDocumentPtr doc = Parse("<r><a x='1'><b>text</b></a><c/></r>");
    kept = doc->documentElement()->firstChild();
  }  // the document goes; the referenced subtree stays
  // A child does not keep its ancestors alive: once the document is freed, the kept node becomes
  // the top of its own tree. Its parent link must be cleared then, or parentNode() would lead to
  // freed memory.
  EXPECT_FALSE(kept->parentNode());
  EXPECT_EQ(kept->xml(), "<a x=\"1\"><b>text</b></a>");
  IXMLDOMDocumentPtr other = Parse("<s/>");
  other->documentElement()->appendChild(kept);
  EXPECT_EQ(other->xml(), "<s><a x=\"1\"><b>text</b></a></s>");
}

// Release() returns the count that remains, so an AddRef and Release pair reads the count without
// changing it. With only doc holding the document the answer is 1.
TEST(Dom, DocumentCountCountsOnlyDocumentReferences) {
  IXMLDOMDocumentPtr doc = Parse("<r><a/></r>");
  IXMLDOMDocument* raw = doc.GetInterfacePtr();
  raw->AddRef();
  EXPECT_EQ(raw->Release(), 1u);
  IXMLDOMNodePtr root = doc->documentElement();
  IXMLDOMNodePtr child = root->firstChild();
  IXMLDOMNodePtr as_node = doc;  // a reference to the document itself counts
  raw->AddRef();
  // Now doc and as_node hold the document, which makes 2. The references to root and child add
  // nothing, so holding a node of a tree does not keep the document object itself alive.
  EXPECT_EQ(raw->Release(), 2u);
}

TEST(Dom, TextWriteReplacesChildrenWithOneTextNode) {
  IXMLDOMDocumentPtr doc = Parse("<r>a<b>c</b><!--x-->d</r>");
  IXMLDOMNodePtr r = doc->documentElement();
  // Text is gathered from all descendants in document order, "a", "c" and "d", and the comment's
  // "x" is left out.
  EXPECT_EQ(r->text(), "acd");
  // The string is taken as plain text, not parsed as markup. It is escaped only when written, so
  // text() gives back what was set while xml() shows the entities.
  r->setText("new & <text>");
  EXPECT_EQ(r->text(), "new & <text>");
  IXMLDOMNodePtr only = r->firstChild();
  EXPECT_EQ(only->nodeType(), NODE_TEXT);
  EXPECT_FALSE(only->nextSibling());
  EXPECT_EQ(r->xml(), "<r>new &amp; &lt;text&gt;</r>");
  only->setText("changed");  // the text node is the element's content
  EXPECT_EQ(r->text(), "changed");
  // Writing to the text node changes it in place, so a reference held to it stays the element's
  // child. Setting the text of the element replaces its children instead.
  EXPECT_EQ(r->firstChild(), only);
  // An empty string leaves no children at all, not an empty text node, so the element is then
  // written as an empty tag.
  r->setText("");
  EXPECT_FALSE(r->hasChildNodes());
  // Text directly under a document would not be well-formed XML, so the write is refused.
  ExpectComError([&] { doc->setText("x"); }, E_FAIL);
}

TEST(Dom, AttributeMapAnswersAbsenceWithEmptyResults) {
  IXMLDOMDocumentPtr doc = Parse("<r xmlns:p='urn:p' a='1' p:b='2'/>");
  IXMLDOMElementPtr r = doc->documentElement();
  IXMLDOMNamedNodeMapPtr map = r->attributes();
  // Namespace declarations are items of the map too: xmlns:p, a and p:b make 3, and "a" is at
  // index 1. Loops over attributes have to expect them.
  EXPECT_EQ(map->length(), 3);
  EXPECT_EQ(map->item(1)->nodeName(), "a");
  EXPECT_FALSE(map->item(3));
  EXPECT_FALSE(map->item(-1));
  EXPECT_EQ(map->getQualifiedItem("b", "urn:p")->text(), "2");
  // Lookup by local name and URI must match both parts. The attribute b is in urn:p, so asking for
  // b in no namespace finds nothing, and a in urn:p fails likewise.
  EXPECT_FALSE(map->getQualifiedItem("b", ""));
  EXPECT_FALSE(map->getQualifiedItem("a", "urn:p"));
  EXPECT_FALSE(map->removeNamedItem("missing"));
  EXPECT_FALSE(r->getAttributeNode("missing"));
  IXMLDOMNodePtr removed = map->removeNamedItem("p:b");
  EXPECT_EQ(removed->text(), "2");
  EXPECT_EQ(map->length(), 2);

  IXMLDOMNodePtr fresh = doc->createNode(NODE_ATTRIBUTE, "a", "");
  fresh->setText("replaced");
  map->setNamedItem(fresh);  // replaces the attribute of that name in place
  EXPECT_EQ(map->length(), 2);
  EXPECT_EQ(r->getAttribute("a"), "replaced");
  IXMLDOMElementPtr other = doc->createElement("o");
  // The attribute still belongs to r, and an attribute can have only one owner. It has to be
  // removed first, as the next call shows, and is not moved automatically as a child node would
  // be.
  ExpectComError([&] { other->attributes()->setNamedItem(fresh); }, E_FAIL);
  other->attributes()->setNamedItem(removed);  // a removed attribute may go elsewhere
  // The removed attribute brings its namespace with it. Nothing on "o" declares p, so the writer
  // adds the declaration to keep the prefix bound.
  EXPECT_EQ(other->xml(), "<o xmlns:p=\"urn:p\" p:b=\"2\"/>");
}

TEST(Dom, SerialiserWritesDefaultNamespaceDeclarationsWhereNeeded) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMNodePtr root = doc->appendChild(doc->createNode(NODE_ELEMENT, "W2Batch", "urn:w2"));
  IXMLDOMNodePtr member = root->appendChild(doc->createNode(NODE_ELEMENT, "W2Member", "urn:w2"));
  member->appendChild(doc->createNode(NODE_ELEMENT, "SSN", "urn:w2"))->setText("1");
  member->appendChild(doc->createNode(NODE_ELEMENT, "Plain", ""));
  IXMLDOMNodePtr other = member->appendChild(doc->createNode(NODE_ELEMENT, "O", "urn:o"));
  other->appendChild(doc->createNode(NODE_ELEMENT, "I", "urn:o"));
  EXPECT_EQ(doc->xml(),
            "<W2Batch xmlns=\"urn:w2\"><W2Member><SSN>1</SSN><Plain xmlns=\"\"/>"
            "<O xmlns=\"urn:o\"><I/></O></W2Member></W2Batch>");
  // A subtree written alone declares its own namespace.
  EXPECT_EQ(member->firstChild()->xml(), "<SSN xmlns=\"urn:w2\">1</SSN>");
  // What is written reads back with every element in its namespace.
  IXMLDOMDocumentPtr back = Parse(doc->xml());
  IXMLDOMNodePtr plain = back->documentElement()->firstChild()->firstChild()->nextSibling();
  EXPECT_EQ(plain->nodeName(), "Plain");
  EXPECT_EQ(plain->namespaceURI(), "");
  EXPECT_EQ(plain->nextSibling()->firstChild()->namespaceURI(), "urn:o");
}

TEST(Dom, SetAttributeXmlnsDeclaresNamespaces) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMElementPtr root(doc->appendChild(doc->createNode(NODE_ELEMENT, "r", "urn:r")));
  // setAttribute takes no URI, so a prefixed name gets its namespace from the declarations in
  // scope. The declaration of xsi therefore comes before the attribute that uses it.
  root->setAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  root->setAttribute("xsi:schemaLocation", "urn:r r.xsd");
  root->setAttribute("xmlns:w", "urn:w");
  EXPECT_EQ(root->xml(),
            "<r xmlns=\"urn:r\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"urn:r r.xsd\" xmlns:w=\"urn:w\"/>");
  IXMLDOMNodePtr loc = root->getAttributeNode("xsi:schemaLocation");
  EXPECT_EQ(loc->namespaceURI(), "http://www.w3.org/2001/XMLSchema-instance");
  IXMLDOMDocumentPtr back = Parse(doc->xml());
  EXPECT_TRUE(back->documentElement()->attributes()->getQualifiedItem(
      "schemaLocation", "http://www.w3.org/2001/XMLSchema-instance"));
  // A declaration on a prefixed child is written there and the prefix reads back bound.
  IXMLDOMNodePtr c = root->appendChild(doc->createNode(NODE_ELEMENT, "w:c", "urn:w"));
  // The root declares w as well, but an element written alone cannot rely on an ancestor that is
  // not in the output, so the declaration is repeated on it.
  EXPECT_EQ(c->xml(), "<w:c xmlns:w=\"urn:w\"/>");
}

TEST(Dom, LoadedDocumentSavesBackWithTheSameText) {
  // The text is already in the form the writer produces, so the comparison is exact: whitespace
  // between elements, comments and CDATA sections must all survive. Line breaks and tabs in the
  // attribute have to be written as character references, because a parser turns raw ones into
  // spaces, and a raw carriage return in content would be read as a line feed.
  const std::string text =
      "<W2Batch xmlns=\"urn:w2\" Version=\"1\">\n  <W2Member>\n    <SSN>123456789</SSN>\n"
      "    <RecNum>1</RecNum>\n  </W2Member>\n  <!-- note -->\n  <p:x xmlns:p=\"urn:p\" "
      "p:a=\"&lt;&amp;&quot;&#10;&#9;&#13;\">a&amp;b&lt;c&gt;&#13;<![CDATA[<raw>]]></p:x>\n"
      "</W2Batch>";
  IXMLDOMDocumentPtr doc = Parse(text);
  EXPECT_EQ(doc->xml(), text);
  // The last child of the root is the line break before its end tag, so p:x is the one before it.
  // Item 0 of p:x is its xmlns:p declaration, which puts p:a at 1.
  IXMLDOMNodePtr x = doc->documentElement()->lastChild()->previousSibling();
  EXPECT_EQ(x->attributes()->item(1)->text(), "<&\"\n\t\r");
  EXPECT_EQ(x->text(), "a&b<c>\r<raw>");
}

// The URI in the tree is the decoded one, "urn:a&b", and lookups must be given that form. The
// writer escapes it again, so the text comes back unchanged.
TEST(Dom, AmpersandsInNamespaceUrisReadAsThemselves) {
  const std::string text =
      "<r xmlns=\"urn:a&amp;b\" xmlns:p=\"urn:c&amp;d\" p:v=\"1&amp;2\"><p:x/></r>";
  IXMLDOMDocumentPtr doc = Parse(text);
  EXPECT_EQ(doc->documentElement()->namespaceURI(), "urn:a&b");
  EXPECT_EQ(doc->documentElement()->firstChild()->namespaceURI(), "urn:c&d");
  EXPECT_EQ(doc->documentElement()->attributes()->getQualifiedItem("v", "urn:c&d")->text(), "1&2");
  EXPECT_EQ(doc->xml(), text);
}

TEST(Dom, DeclarationIsSavedAsUtf8) {
  TempDir dir;
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  doc->appendChild(doc->createProcessingInstruction("xml", "version='1.0' encoding='UTF-8'"));
  doc->appendChild(doc->createElement("r"))->setText("caf\xC3\xA9");
  const fs::path path = dir.path() / "out.xml";
  doc->save(path.string());
  // The declaration is written in a normal form, with double quotes and a line break after it,
  // whatever quotes the instruction was created with.
  EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>caf\xC3\xA9</r>");
  // A document read in another encoding is written, and declared, as UTF-8.
  std::ofstream(dir.path() / "latin1.xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>";
  IXMLDOMDocumentPtr latin = CreateXMLDOMDocument();
  ASSERT_TRUE(latin->load((dir.path() / "latin1.xml").string()));
  // Strings in the tree are UTF-8 whatever the file used: the single byte E9 is read as C3 A9.
  // Declaring the old encoding on output would make readers misread those two bytes.
  EXPECT_EQ(latin->documentElement()->text(), "caf\xC3\xA9");
  EXPECT_EQ(latin->xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>caf\xC3\xA9</r>");
  // Without the instruction there is no declaration.
  IXMLDOMDocumentPtr bare = Parse("<r/>");
  bare->save(path.string());
  EXPECT_EQ(ReadFile(path), "<r/>");
}

TEST(Dom, ParseErrorsNameTheFirstErrorWithItsPlace) {
  struct Case {
    const char* xml;
    const char* reason;
  };
  const Case cases[] = {
      {"<a>\n  <b></c>\n</a>",
       "Opening and ending tag mismatch: b line 2 and c, at line 2, column 10."},
      {"", "Document is empty, at line 1, column 1."},
      {"  \n ", "Document is empty, at line 2, column 2."},
      {"<a", "Couldn't find end of Start Tag a line 1, at line 1, column 3."},
      {"<r><p:x/></r>", "Namespace prefix p on x is not defined, at line 1, column 8."},
      {"<r>&undefined;</r>", "Entity 'undefined' not defined, at line 1, column 15."},
      {"<r/><s/>", "Extra content at the end of the document, at line 1, column 5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(ParseFailure(c.xml), c.reason);
  }
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_FALSE(doc->loadXML("<a>\n<b></c>"));
  EXPECT_EQ(doc->parseError()->line(), 2);
  EXPECT_GT(doc->parseError()->linepos(), 0);
}

TEST(Dom, FailedLoadLeavesTheDocumentAsItWas) {
  IXMLDOMDocumentPtr doc = Parse("<kept>1</kept>");
  // A failed load changes only the error, not the tree, so a caller can go on using the old
  // content after reading the reason.
  EXPECT_FALSE(doc->loadXML("<broken>"));
  EXPECT_EQ(doc->xml(), "<kept>1</kept>");
  EXPECT_FALSE(doc->load("/nonexistent/wagemill/file.xml"));
  EXPECT_EQ(doc->parseError()->reason(),
            "Cannot open '/nonexistent/wagemill/file.xml': No such file or directory.");
  // Opening a directory succeeds and reading it fails, so this reaches a different step from the
  // missing file, and the message says "read" instead of "open".
  EXPECT_FALSE(doc->load("/tmp"));
  EXPECT_EQ(doc->parseError()->reason(), "Cannot read '/tmp': Is a directory.");
  EXPECT_EQ(doc->xml(), "<kept>1</kept>");
  ASSERT_TRUE(doc->loadXML("<new/>"));
  // A successful load has to reset the error left by the earlier failures, or callers that check
  // the code would take the new document for a broken one.
  EXPECT_EQ(doc->parseError()->errorCode(), 0);
  EXPECT_EQ(doc->parseError()->reason(), "");
  EXPECT_EQ(doc->xml(), "<new/>");
}

TEST(Dom, HostileDocumentsAreRefusedWithoutReadingAnything) {
  TempDir dir;
  const fs::path secret = dir.path() / "secret.txt";
  std::ofstream(secret) << "SECRET";
  // Each entity repeats the one before it ten times: lol2 is 10 copies of lol, lol3 is 100 and
  // lol9 is 1,000. The document is refused for having a type declaration at all, so nothing is
  // expanded and no size limit comes into play.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>"
      "<lolz>&lol9;</lolz>";
  // The file named here exists and can be read, so the refusal cannot be mistaken for a failed
  // open.
  const std::string external =
      "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secret.string() + "\">]><r>&s;</r>";
  const std::string network =
      "<!DOCTYPE r PUBLIC \"-//X//DTD X//EN\" \"http://192.0.2.1/x.dtd\"><r/>";
  for (const std::string& xml : {laughs, external, network}) {
    SCOPED_TRACE(xml);
    IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
    EXPECT_FALSE(doc->loadXML(xml));
    EXPECT_NE(doc->parseError()->reason().find("Document type declarations are not allowed"),
              std::string::npos)
        << doc->parseError()->reason();
    EXPECT_FALSE(doc->documentElement());
  }
}

TEST(Dom, NestingIsBoundedOnParse) {
  const auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  // 256 levels are the last depth accepted. At 257 the error falls on the last character of the
  // tag that goes too deep: each "<e>" takes 3 columns, and 257 * 3 = 771.
  EXPECT_EQ(ParseFailure(nested(256)), "");
  EXPECT_EQ(ParseFailure(nested(257)),
            "The document nests elements more than 256 levels deep, at line 1, column 771.");
  // The limit has to act while the input is being parsed. With a million levels, building or
  // walking the whole nest first could exhaust the stack.
  EXPECT_NE(ParseFailure(nested(1000000)).find("more than 256 levels"), std::string::npos);
}

TEST(Dom, LargeDocumentsParseFromStrings) {
  // About 1.7 million small elements of 15 bytes each make up the 24 MiB. The line breaks and
  // indents are text nodes, which must also be kept for the output to equal the input.
  std::string xml = "<r>";
  while (xml.size() < 24 * 1024 * 1024) xml += "\n  <A>12345</A>";
  xml += "</r>";
  EXPECT_EQ(Parse(xml)->xml(), xml);
}

// The nesting limit belongs to the parser, so trees built by calls can be far deeper. Writing,
// reading text and freeing must therefore not use a stack frame per level.
TEST(Dom, DeepTreesBuiltThroughTheApiAreWrittenAndFreed) {
  constexpr int kDepth = 1000000;
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMNodePtr node = doc->appendChild(doc->createElement("e"));
  for (int i = 1; i < kDepth; ++i) node = node->appendChild(doc->createElement("e"));
  // After this only doc holds the tree, so its destruction at the end of the test frees all
  // million levels in one go.
  node.Reset();
  const std::string xml = doc->xml();
  // Every element but the innermost is written as "<e></e>", 7 bytes, and the innermost as "<e/>",
  // 4 bytes: 999,999 * 7 + 4 = 6,999,997.
  EXPECT_EQ(xml.size(), (kDepth - 1) * 7u + 4u);
  EXPECT_EQ(xml.substr(0, 6), "<e><e>");
  EXPECT_EQ(doc->documentElement()->text(), "");
}

TEST(Dom, HostTextThatIsNotUtf8BecomesReplacementCharacters) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMElementPtr e(doc->appendChild(doc->createElement("r")));
  struct Case {
    const char* in;
    const char* out;
  };
  // Each byte that cannot be part of a valid sequence becomes one U+FFFD (EF BF BD), so the
  // overlong pair gives two and the three-byte surrogate gives three. The first literal is split
  // because "\xFFb" would be read as one longer hex escape.
  const Case cases[] = {{"a\xFF"
                         "b",
                         "a\xEF\xBF\xBD"
                         "b"},
                        {"\xC3", "\xEF\xBF\xBD"},                                  // truncated
                        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
                        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
                        {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    e->setText(c.in);
    EXPECT_EQ(e->text(), c.out);
    e->setAttribute("a", c.in);
    EXPECT_EQ(e->getAttribute("a"), c.out);
    // The repaired text must also load again, which it would not if a stray byte had reached the
    // output.
    EXPECT_TRUE(Parse(doc->xml()));
  }
}

TEST(Dom, CharactersXmlCannotHoldFailSerialisation) {
  TempDir dir;
  const fs::path path = dir.path() / "kept.xml";
  std::ofstream(path) << "<old/>";
  // These strings are valid UTF-8, so setText accepts them unchanged. The characters have no form
  // in XML 1.0, not even as a reference, so the failure can only come when the tree is written.
  for (const char* bad : {"a\x01", "\x1F", "\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
    SCOPED_TRACE(bad);
    IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
    IXMLDOMElementPtr e(doc->appendChild(doc->createElement("r")));
    e->setText(bad);
    ExpectComError([&] { doc->xml(); }, E_FAIL, "XML 1.0 cannot represent");
    ExpectComError([&] { doc->save(path.string()); }, E_FAIL, "XML 1.0 cannot represent");
    // Emptying the text first leaves the attribute as the only possible cause of the next failure.
    e->setText("");
    e->setAttribute("a", bad);
    ExpectComError([&] { e->xml(); }, E_FAIL, "XML 1.0 cannot represent");
  }
  // The save must fail before it touches the target: the old file keeps its content, and the
  // single directory entry shows that no partial file stayed behind.
  EXPECT_EQ(ReadFile(path), "<old/>");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Dom, FailingSaveReportsTheSystemReason) {
  TempDir dir;
  IXMLDOMDocumentPtr doc = Parse("<new/>");
  ExpectComError([&] { doc->save((dir.path() / "missing" / "x.xml").string()); }, E_FAIL,
                 "No such file or directory");
  const fs::path file = dir.path() / "file";
  std::ofstream(file) << "x";
  // The parent of the target is a regular file here, so the system gives another reason than for a
  // missing directory. Both must reach the caller in the message.
  ExpectComError([&] { doc->save((file / "x.xml").string()); }, E_FAIL, "Not a directory");
}

// Root ignores directory permissions, so as root the save is tried as nobody in a child.
TEST(Dom, SaveIntoAReadOnlyDirectoryKeepsTheOldFile) {
  TempDir dir;
  // Everyone may enter the outer directory, so that the child running as nobody can get as far as
  // "ro" and is stopped by that directory, not by this one.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path ro = dir.path() / "ro";
  fs::create_directory(ro);
  std::ofstream(ro / "old.xml") << "<old/>";
  // Only the directory loses its write permission, and only after the file is in it. The file's
  // own mode is left alone, so the refusal comes from being unable to change entries in the
  // directory.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  IXMLDOMDocumentPtr doc = Parse("<new/>");
  const auto save = [&] {
    ExpectComError([&] { doc->save((ro / "old.xml").string()); }, E_ACCESSDENIED,
                   "Permission denied");
  };
  if (geteuid() != 0) {
    save();
  } else {
    // Giving up root cannot be undone within the process, so it is done in a child, and the rest
    // of the test run keeps its rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      constexpr uid_t kNobody = 65534;
      // The group goes first, since after setuid the process may no longer change it. Exit code 2
      // means that the switch failed, which the parent turns into a skip.
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
      // A test failure recorded in the child would be lost with its memory, so the result is
      // passed on as an exit code: 0 for the expected error, 1 for another one or for a save that
      // succeeded. _exit ends the child without running destructors, so its copy of dir does not
      // delete the directory the parent still needs.
      try {
        doc->save((ro / "old.xml").string());
      } catch (const _com_error& e) {
        _exit(e.Error() == E_ACCESSDENIED &&
                      e.Description().find("Permission denied") != std::string::npos
                  ? 0
                  : 1);
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit code exists only if the child ended by itself. A child killed by a signal has to
    // fail here before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become nobody to test permissions";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save as nobody did not fail with Permission denied";
  }
  EXPECT_EQ(ReadFile(ro / "old.xml"), "<old/>");
  EXPECT_EQ(std::distance(fs::directory_iterator(ro), fs::directory_iterator()), 1);
}

TEST(Dom, SaveReplacesAnExistingFile) {
  TempDir dir;
  const fs::path path = dir.path() / "doc.xml";
  // The old content is longer on purpose: writing over it without dropping the rest would leave a
  // tail behind "<new/>".
  std::ofstream(path) << "<old>much longer old content</old>";
  Parse("<new/>")->save(path.string());
  EXPECT_EQ(ReadFile(path), "<new/>");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  IXMLDOMDocumentPtr back = CreateXMLDOMDocument();
  ASSERT_TRUE(back->load(path.string()));
  EXPECT_EQ(back->documentElement()->nodeName(), "new");
}

TEST(Dom, TransformAppliesAStylesheetToACopy) {
  IXMLDOMDocumentPtr doc = Parse("<r xmlns='urn:r'><v>1</v><v>2</v></r>");
  // Unprefixed names in XPath mean no namespace, so the sheet binds r to urn:r to reach elements
  // that the source puts there by default.
  IXMLDOMDocumentPtr sheet = Parse(
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
      "xmlns:r='urn:r'><xsl:output method='text'/>"
      "<xsl:template match='/'><xsl:for-each select='//r:v'>[<xsl:value-of select='.'/>]"
      "</xsl:for-each></xsl:template></xsl:stylesheet>");
  EXPECT_EQ(doc->transformNode(sheet), "[1][2]");
  // "//r:v" searches from the root of the tree, yet only the second v is found. The transform
  // therefore sees the node as a document of its own, without its siblings.
  EXPECT_EQ(doc->documentElement()->lastChild()->transformNode(sheet), "[2]");
  EXPECT_EQ(doc->xml(), "<r xmlns=\"urn:r\"><v>1</v><v>2</v></r>");
}

TEST(Dom, TransformMayNotReadOrWriteFiles) {
  TempDir dir;
  const fs::path secret = dir.path() / "secret.xml";
  std::ofstream(secret) << "<s>SECRET</s>";
  const fs::path written = dir.path() / "written.xml";
  IXMLDOMDocumentPtr doc = Parse("<r/>");
  const std::string head =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
      "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>";
  // The sheets try three ways to a file: document() while running, xsl:import while the sheet is
  // compiled, and exsl:document for writing. The secret is well-formed XML, so reading it would
  // work if it were allowed.
  const std::string sheets[] = {
      head + "<xsl:template match='/'><xsl:value-of select=\"document('" + secret.string() +
          "')\"/></xsl:template></xsl:stylesheet>",
      head + "<xsl:import href='" + secret.string() + "'/></xsl:stylesheet>",
      head + "<xsl:template match='/'><exsl:document href='" + written.string() +
          "'><x/></exsl:document></xsl:template></xsl:stylesheet>",
  };
  for (const std::string& s : sheets) {
    SCOPED_TRACE(s);
    // Either outcome is accepted, an error or a result without the secret, because the point is
    // that nothing leaks and not how the transform ends. The check for the written file applies in
    // both cases.
    try {
      const std::string out = doc->transformNode(Parse(s));
      EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
    } catch (const _com_error& e) {
      EXPECT_NE(e.Error(), S_OK);
    }
    EXPECT_FALSE(fs::exists(written));
  }
}

}  // namespace
}  // namespace nexloS

namespace nexloS {
namespace {

// Strings are kept in place, in a block that holds only their bytes, or beyond 65,534 bytes in
// one that also holds their length: nodes of each kind that holds one read back what it was given
// at each of those lengths, also after a save and a load.
TEST(Dom, StringsOfEveryStorageLengthReadBack) {
  for (const std::size_t length : {0u, 1u, 8u, 9u, 65533u, 65534u, 65535u, 65536u, 300000u}) {
    SCOPED_TRACE(length);
    std::string value(length, 'v');
    // A differing byte in the middle makes a string that was shifted or filled from the wrong half
    // compare unequal, which a run of equal letters would hide.
    if (length > 2) value[length / 2] = 'm';
    IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
    IXMLDOMElementPtr root = doc->createElement("r");
    doc->appendChild(root);
    root->setAttribute("a", value);
    IXMLDOMElementPtr leaf = doc->createElement("e");
    leaf->setText(value);
    root->appendChild(leaf);
    IXMLDOMNodePtr instruction = doc->createProcessingInstruction("p", "");
    instruction->setText(value);
    root->appendChild(instruction);
    EXPECT_EQ(root->getAttribute("a"), value);
    EXPECT_EQ(leaf->text(), value);
    EXPECT_EQ(instruction->text(), value);
    IXMLDOMDocumentPtr copy = Parse(doc->xml());
    IXMLDOMElementPtr read = copy->documentElement();
    EXPECT_EQ(read->getAttribute("a"), value);
    // The root's text comes from the leaf alone. The instruction holds the same string but does
    // not count as text of its parent, otherwise the value would appear twice.
    EXPECT_EQ(read->text(), value);
    EXPECT_EQ(read->lastChild()->text(), value);
    // Replaced by a string of another length, in place or not.
    leaf->setText(value + "x");
    EXPECT_EQ(leaf->text(), value + "x");
  }
}

}  // namespace
}  // namespace nexloS
