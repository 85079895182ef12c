// A full description of a DOM tree, for comparing the trees two readers built.
#ifndef WAGEMILL_TESTS_SUPPORT_DOM_DESCRIBE_H_
#define WAGEMILL_TESTS_SUPPORT_DOM_DESCRIBE_H_

#include <cstddef>
#include <string>

#include "wagemill/platform/com_error.h"
#include "wagemill/runtime/dom.h"

namespace wagemill_testing {

// Every node with its kind, names, namespace, value and attributes in order, depth first.
inline void DescribeTree(const nexloS::IXMLDOMNodePtr& node, int depth, std::string* out) {
  out->append(static_cast<std::size_t>(depth), ' ');
  *out += std::to_string(node->nodeType()) + " [" + node->nodeName() + "] {" +
          node->namespaceURI() + "} <" + node->prefix() + "|" + node->baseName() + ">";
  const nexloS::DOMNodeType type = node->nodeType();
  if (type != nexloS::NODE_ELEMENT && type != nexloS::NODE_DOCUMENT)
    *out += " = [" + node->text() + "]";
  *out += '\n';
  if (nexloS::IXMLDOMNamedNodeMapPtr attrs = node->attributes()) {
    // length() counts the list on an element without an index: once, not per attribute.
    const long count = attrs->length();
    for (long i = 0; i < count; ++i) {
      const nexloS::IXMLDOMNodePtr a = attrs->item(i);
      out->append(static_cast<std::size_t>(depth + 2), ' ');
      *out += "@[" + a->nodeName() + "] {" + a->namespaceURI() + "} = [" + a->text() + "]\n";
    }
  }
  for (nexloS::IXMLDOMNodePtr child = node->firstChild(); child; child = child->nextSibling())
    DescribeTree(child, depth + 1, out);
}

// What a load gave: the verdict, and either the error or the document written out and then
// described (in that order: the walk turns folded layout into text nodes).
struct LoadOutcome {
  bool loaded = false;
  std::string reason;
  long code = 0, line = 0, column = 0;
  std::string xml, tree;
};

inline LoadOutcome Outcome(const nexloS::IXMLDOMDocumentPtr& doc, bool loaded) {
  LoadOutcome o;
  o.loaded = loaded;
  if (!loaded) {
    const nexloS::IXMLDOMParseErrorPtr error = doc->parseError();
    o.reason = error->reason();
    o.code = error->errorCode();
    o.line = error->line();
    o.column = error->linepos();
    return o;
  }
  try {
    o.xml = doc->xml();
  } catch (const nexloS::_com_error& e) {
    o.xml = "! " + e.Description();
  }
  DescribeTree(doc, 0, &o.tree);
  return o;
}

}  // namespace wagemill_testing

#endif  // WAGEMILL_TESTS_SUPPORT_DOM_DESCRIBE_H_
