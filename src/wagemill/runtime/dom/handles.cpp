#include "wagemill/runtime/dom/handles.h"

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {

IXMLDOMNodePtr AppendNewElement(IXMLDOMNode* parent, std::string_view ns, std::string_view name,
                                std::string_view text) {
  IXMLDOMNodePtr node(Impl::NewElement(CheckedName(NODE_ELEMENT, ns, name)));
  IXMLDOMElement* element = Impl::AsElement(node.GetInterfacePtr());
  if (IsValidUtf8(text))
    Impl::SetEmbedded(element, text);
  else
    Impl::SetEmbedded(element, ToUtf8(text));
  Impl::Materialize(parent);
  Impl::Link(parent, element, nullptr);
  return node;
}

IXMLDOMNodePtr NewElementTakingContent(IXMLDOMNode* from, std::string_view ns,
                                       std::string_view name) {
  IXMLDOMNodePtr element(Impl::NewElement(CheckedName(NODE_ELEMENT, ns, name)));
  Impl::MoveContent(Impl::AsElement(from), Impl::AsElement(element.GetInterfacePtr()));
  return element;
}

IXMLDOMNodePtr AppendPrivateElement(IXMLDOMNode* fragment, std::string_view name) {
  IXMLDOMNodePtr element(Impl::NewElement(MakePrivateName(name)));
  Impl::Link(fragment, element.GetInterfacePtr(), nullptr);
  return element;
}

bool IsWithin(const IXMLDOMNode* n, const IXMLDOMNode* ancestor) noexcept {
  for (; n; n = Impl::Type(n) == NODE_ATTRIBUTE ? nullptr : Impl::Parent(n))
    if (n == ancestor) return true;
  return false;
}

bool ParentIsFragment(const IXMLDOMNode* n) noexcept {
  const IXMLDOMNode* parent = Impl::Type(n) == NODE_ATTRIBUTE ? nullptr : Impl::Parent(n);
  return parent && Impl::Type(parent) == NODE_DOCUMENT_FRAGMENT;
}

}  // namespace dom
}  // namespace nexloS
