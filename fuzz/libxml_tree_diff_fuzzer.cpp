// Arbitrary bytes loaded by our DOM, as a host loads them (loadXML), and by libxml2's own tree
// builder under the settings our libxml2 path gives its parser: the same verdict, and for a
// document both read, the same tree, node by node (kind, name, namespace, value, attributes in
// order, children in order: text and CDATA sections one node where libxml2 merges them into
// one). reader_diff holds our two readers to each other; this holds the tree they build to the
// one libxml2 itself builds. Every tree of ours must also hold its invariants (CheckTree).
//
// Differences accepted, each deliberate and checked for its reason:
//  - ours refuses a DOCTYPE, nesting deeper than 256 and start tags over our caps on attributes
//    and namespace declarations (secure defaults); libxml2's tree must show the construct;
//  - ours refuses a document with a namespace error (an undeclared prefix, a redefined
//    attribute, a reserved prefix bound elsewhere, a URI that does not parse), as the original
//    DOM did; libxml2 reports the same error but builds the tree anyway;
//  - loadXML refuses text in UTF-16 or UTF-32, and text that opens with a byte order mark (a
//    string holds characters, not an encoding's mark; see reader.cpp); libxml2 reads either;
//  - libxml2 takes a NUL byte for the end of its input and reads nothing after it, so that it
//    reads a document with a NUL after the root; XML cannot hold a NUL, and ours refuses any;
//  - the XML declaration is a leading "xml" processing instruction, as in the original DOM,
//    where libxml2 keeps the declaration's values in the document;
//  - libxml2 keeps an '&' in a namespace URI re-escaped as "&#38;" (without entity substitution
//    its parser hands URIs on that way); ours holds the URI as written, the reference decoded.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/reader.h"

namespace {

using nexloS::internal::ReaderChoice;

// Our guards' caps (guards.h) and depth, and the codes parser.cpp's own refusals carry.
constexpr int kMaxDepth = 256;
constexpr int kMaxAttributes = 10000;
constexpr int kMaxNamespaces = 1000;
constexpr long kErrDoctype = -2, kErrDepth = -3, kErrWidth = -4;

std::string Chars(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// "&#38;" back to '&', as parser.cpp's Unescaped does with what libxml2 hands on.
std::string Unescaped(std::string s) {
  for (std::size_t at = s.find("&#38;"); at != std::string::npos; at = s.find("&#38;", at + 1))
    s.replace(at, 5, "&");
  return s;
}

std::string Quoted(const std::string& s) { return "[" + s + "]"; }
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool Contains(std::string_view s, std::string_view p) { return s.find(p) != s.npos; }

// ---- libxml2's side

struct Theirs {
  xmlDocPtr doc = nullptr;
  bool well_formed = false;
  bool ns_well_formed = true;
  int first_error = 0;   // the code of the first report above a warning
  int first_domain = 0;  // and where libxml2 raised it (XML_FROM_NAMESPACE, ...)
  std::string errors;    // every report, for the message of a failed check
};

void OnTheirError(void* self, xmlErrorPtr error) {
  auto* t = static_cast<Theirs*>(self);
  if (!error) return;
  if (error->level != XML_ERR_WARNING && !t->first_error) {
    t->first_error = error->code;
    t->first_domain = error->domain;
  }
  t->errors += std::to_string(error->code) + " " + (error->message ? error->message : "");
}

// What xmlReadMemory does, with what our libxml2 path adds for loadXML: no network, the
// declared encoding ignored and the text taken as UTF-8; never NOENT, DTDLOAD or HUGE.
Theirs ParseTheirs(const std::string& text) {
  Theirs t;
  xmlSetStructuredErrorFunc(&t, OnTheirError);
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
  if (ctxt) {
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    xmlParseDocument(ctxt);
    t.well_formed = ctxt->wellFormed;
    t.ns_well_formed = ctxt->nsWellFormed;
    t.doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    if (!t.well_formed && t.doc) {
      xmlFreeDoc(t.doc);
      t.doc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
  }
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return t;
}

void DescribeTheirs(xmlNodePtr n, int depth, std::string* out);

void DescribeTheirChildren(xmlNodePtr n, int depth, std::string* out) {
  for (xmlNodePtr c = n->children; c; c = c->next) DescribeTheirs(c, depth, out);
}

// The qualified name, then prefix and local name apart.
std::string TheirName(const xmlNs* ns, const xmlChar* local) {
  const std::string prefix = ns ? Chars(ns->prefix) : "";
  return (prefix.empty() ? "" : prefix + ":") + Chars(local) + " <" + prefix + "|" + Chars(local) +
         ">";
}

void DescribeTheirs(xmlNodePtr n, int depth, std::string* out) {
  const std::string indent(static_cast<std::size_t>(depth), ' ');
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      *out += indent + "element " + TheirName(n->ns, n->name) + " {" +
              (n->ns ? Unescaped(Chars(n->ns->href)) : "") + "}\n";
      for (xmlNsPtr d = n->nsDef; d; d = d->next)
        *out += indent + "  @" +
                (d->prefix ? "xmlns:" + Chars(d->prefix) + " <xmlns|" + Chars(d->prefix) + ">"
                           : std::string("xmlns <|xmlns>")) +
                " {http://www.w3.org/2000/xmlns/} = " + Quoted(Unescaped(Chars(d->href))) + "\n";
      for (xmlAttrPtr a = n->properties; a; a = a->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        *out += indent + "  @" + TheirName(a->ns, a->name) + " {" +
                (a->ns ? Unescaped(Chars(a->ns->href)) : "") + "} = " + Quoted(Chars(value)) + "\n";
        xmlFree(value);
      }
      DescribeTheirChildren(n, depth + 1, out);
      return;
    }
    case XML_TEXT_NODE:
      *out += indent + "text " + Quoted(Chars(n->content)) + "\n";
      return;
    case XML_CDATA_SECTION_NODE:
      *out += indent + "cdata " + Quoted(Chars(n->content)) + "\n";
      return;
    case XML_COMMENT_NODE:
      *out += indent + "comment " + Quoted(Chars(n->content)) + "\n";
      return;
    case XML_PI_NODE:
      *out += indent + "pi " + Chars(n->name) + " " + Quoted(Chars(n->content)) + "\n";
      return;
    default:
      // Nothing else can stand in a tree read without a DTD: shown, so that it differs.
      *out += indent + "libxml2 node of type " + std::to_string(n->type) + "\n";
      return;
  }
}

// The declaration as our DOM keeps it: an "xml" instruction with what libxml2 read of it.
// standalone is -1 without a declaration, -2 for one that does not say.
std::string TheirDocument(xmlDocPtr doc) {
  std::string out;
  if (doc->standalone != -1) {
    std::string data = "version=\"" + Chars(doc->version) + "\"";
    if (doc->encoding) data += " encoding=\"" + Chars(doc->encoding) + "\"";
    if (doc->standalone == 1) data += " standalone=\"yes\"";
    if (doc->standalone == 0) data += " standalone=\"no\"";
    out += "pi xml " + Quoted(data) + "\n";
  }
  DescribeTheirChildren(reinterpret_cast<xmlNodePtr>(doc), 0, &out);
  return out;
}

// Whether libxml2's tree shows what our refusal names: an element deeper than ours takes or
// wider than our caps.
void DeeperOrWider(xmlNodePtr n, int depth, bool* deeper, bool* wider) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (depth + 1 > kMaxDepth) *deeper = true;
    int attributes = 0, namespaces = 0;
    for (xmlAttrPtr a = c->properties; a; a = a->next) ++attributes;
    for (xmlNsPtr d = c->nsDef; d; d = d->next) ++namespaces;
    if (attributes > kMaxAttributes || namespaces > kMaxNamespaces) *wider = true;
    DeeperOrWider(c, depth + 1, deeper, wider);
  }
}

// ---- ours

std::string OurName(const nexloS::IXMLDOMNodePtr& n) {
  return n->nodeName() + " <" + n->prefix() + "|" + n->baseName() + ">";
}

void DescribeOurs(const nexloS::IXMLDOMNodePtr& n, int depth, std::string* out) {
  const std::string indent(static_cast<std::size_t>(depth), ' ');
  switch (n->nodeType()) {
    case nexloS::NODE_ELEMENT: {
      *out += indent + "element " + OurName(n) + " {" + n->namespaceURI() + "}\n";
      const nexloS::IXMLDOMNamedNodeMapPtr attrs = n->attributes();
      const long count = attrs->length();
      for (long i = 0; i < count; ++i) {
        const nexloS::IXMLDOMNodePtr a = attrs->item(i);
        *out += indent + "  @" + OurName(a) + " {" + a->namespaceURI() +
                "} = " + Quoted(a->text()) + "\n";
      }
      for (nexloS::IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling())
        DescribeOurs(c, depth + 1, out);
      return;
    }
    case nexloS::NODE_TEXT:
      *out += indent + "text " + Quoted(n->text()) + "\n";
      return;
    case nexloS::NODE_CDATA_SECTION:
      *out += indent + "cdata " + Quoted(n->text()) + "\n";
      return;
    case nexloS::NODE_COMMENT:
      *out += indent + "comment " + Quoted(n->text()) + "\n";
      return;
    case nexloS::NODE_PROCESSING_INSTRUCTION:
      *out += indent + "pi " + n->nodeName() + " " + Quoted(n->text()) + "\n";
      return;
    default:
      *out += indent + "our node of type " + std::to_string(n->nodeType()) + "\n";
      return;
  }
}

struct Ours {
  bool loaded = false;
  long code = 0;
  std::string reason;
  std::string tree;
};

Ours LoadOurs(const std::string& text, ReaderChoice choice) {
  const ReaderChoice before = nexloS::internal::SetReaderChoice(choice);
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  Ours o;
  o.loaded = doc->loadXML(text);
  nexloS::internal::SetReaderChoice(before);
  if (!o.loaded) {
    o.code = doc->parseError()->errorCode();
    o.reason = doc->parseError()->reason();
    return o;
  }
  const std::string broken = nexloS::CheckTree(doc);
  FUZZ_CHECK(broken.empty(), broken);
  for (nexloS::IXMLDOMNodePtr c = doc->firstChild(); c; c = c->nextSibling())
    DescribeOurs(c, 0, &o.tree);
  return o;
}

// Whether ours refusing what libxml2 reads is one of the deliberate refusals above, checked
// against what libxml2 read.
bool DeliberateRefusal(const std::string& text, const Ours& ours, const Theirs& theirs) {
  using namespace std::string_view_literals;
  const std::string_view r = ours.reason;
  if (text.find('\0') != std::string::npos) return true;  // see Compare
  if (ours.code == XML_ERR_UNSUPPORTED_ENCODING &&
      StartsWith(r, "The document is in an unsupported encoding (") &&
      Contains(r, "): loadXML takes UTF-8 text, at line 1, column 1."))
    return StartsWith(text, "\xFF\xFE") || StartsWith(text, "\xFE\xFF") ||
           StartsWith(text, "\0\0\xFE\xFF"sv) || StartsWith(text, "<\0"sv) ||
           StartsWith(text, "\0<"sv) || StartsWith(text, "\0\0\0<"sv);
  bool deeper = false, wider = false;
  DeeperOrWider(reinterpret_cast<xmlNodePtr>(theirs.doc), 0, &deeper, &wider);
  switch (ours.code) {
    case kErrDoctype:
      return StartsWith(r, "Document type declarations are not allowed") &&
             theirs.doc->intSubset != nullptr;
    case kErrDepth:
      return StartsWith(r, "The document nests elements more than 256 levels deep") && deeper;
    case kErrWidth:
      // Our scan counts the declarations of a tag as written, before any is checked, where
      // libxml2 keeps a faulty one as an attribute or drops it, with a namespace error that
      // ours would refuse the document for anyway.
      return StartsWith(r, "Element '") && Contains(r, "' has more than ") &&
             (wider || !theirs.ns_well_formed);
  }
  // A namespace error: libxml2 must have reported the same one first, as a namespace error.
  if (theirs.first_domain == XML_FROM_NAMESPACE && theirs.first_error == ours.code)
    return !theirs.ns_well_formed;
  // A byte order mark, which libxml2 skips: loadXML's text is switched to UTF-8 before libxml2
  // sees it, so the mark stands where the root should start.
  return StartsWith(text, "\xEF\xBB\xBF") && ours.code == XML_ERR_DOCUMENT_EMPTY &&
         StartsWith(r, "Start tag expected, '<' not found, at line 1, column 1.");
}

void Compare(const std::string& text, ReaderChoice choice, const Theirs& theirs,
             const std::string& their_tree) {
  const Ours ours = LoadOurs(text, choice);
  const std::string who = choice == ReaderChoice::kBoth ? "loadXML: " : "our libxml2 path: ";
  FUZZ_CHECK(!ours.loaded || text.find('\0') == std::string::npos, who + "ours read a NUL");
  if (!theirs.doc) {
    FUZZ_CHECK(!ours.loaded, who + "ours read what libxml2 refuses (" + theirs.errors + ")");
    return;
  }
  if (!ours.loaded) {
    FUZZ_CHECK(DeliberateRefusal(text, ours, theirs),
               who + "ours refused what libxml2 reads: " + std::to_string(ours.code) + " " +
                   ours.reason + " / libxml2: " + theirs.errors + "\n" + their_tree);
    return;
  }
  FUZZ_CHECK(theirs.ns_well_formed,
             who + "ours read a document with a namespace error: " + theirs.errors);
  FUZZ_CHECK(ours.tree == their_tree, who + "\nours:\n" + ours.tree + "libxml2's:\n" + their_tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A load first, once: it initialises libxml2 for the process.
  static const bool initialised = nexloS::CreateXMLDOMDocument()->loadXML("<a/>");
  FUZZ_CHECK(initialised, "a load of <a/>");
  const Theirs theirs = ParseTheirs(text);
  const std::string their_tree = theirs.doc ? TheirDocument(theirs.doc) : "";
  // As a host loads (ours, then libxml2's push parser where ours declines), and through our
  // libxml2 path alone, which builds from libxml2's events what ours builds from the text.
  Compare(text, ReaderChoice::kBoth, theirs, their_tree);
  Compare(text, ReaderChoice::kLibxmlOnly, theirs, their_tree);
  if (theirs.doc) xmlFreeDoc(theirs.doc);
  return 0;
}
