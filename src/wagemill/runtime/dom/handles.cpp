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

void RenameAndDetach(IXMLDOMNode* element, std::string_view ns, std::string_view name) {
  const QName* checked = CheckedName(NODE_ELEMENT, ns, name);
  try {
    Impl::Unlink(element);
  } catch (...) {
    ReleaseName(checked);
    throw;
  }
  Impl::Rename(Impl::AsElement(element), checked);
}

IXMLDOMNodePtr AppendPrivateElement(IXMLDOMNode* fragment, std::string_view name) {
  IXMLDOMNodePtr element(Impl::NewElement(MakePrivateName(name)));
  Impl::Link(fragment, element.GetInterfacePtr(), nullptr);
  return element;
}

void PutAttribute(IXMLDOMNode* element, IXMLDOMNode* attr) {
  if (Impl::Type(element) != NODE_ELEMENT) throw _com_error(E_POINTER);
  if (attr->nodeType() != NODE_ATTRIBUTE)
    Fail(E_INVALIDARG, "Only attributes can be put into an attribute map");
  if (Impl::Parent(attr) == element) return;
  if (Impl::Parent(attr))
    Fail(E_FAIL, "The attribute belongs to another element; remove it there first");
  IXMLDOMNode* old = Impl::FindAttr(Impl::AsElement(element), Impl::Name(attr)->qname());
  IXMLDOMNode* after = old ? Impl::Next(old) : nullptr;
  if (old) {
    Impl::Unlink(old);
    Impl::DestroyIfUnowned(old);
  }
  Impl::Link(element, attr, after);
}

IXMLDOMNodePtr TakeAttribute(IXMLDOMNode* element, std::string_view qname) {
  if (Impl::Type(element) != NODE_ELEMENT) throw _com_error(E_POINTER);
  IXMLDOMNodePtr attr(Impl::FindAttr(Impl::AsElement(element), qname));
  if (attr) Impl::Unlink(attr.GetInterfacePtr());
  return attr;
}

bool IsWithin(const IXMLDOMNode* n, const IXMLDOMNode* ancestor) noexcept {
  for (; n; n = Impl::Type(n) == NODE_ATTRIBUTE ? nullptr : Impl::Parent(n))
    if (n == ancestor) return true;
  return false;
}

bool IsOrphanedTemporary(const IXMLDOMNode* n) noexcept {
  return Impl::Type(n) == NODE_ELEMENT && !Impl::Parent(n) && IsPrivateName(Impl::Name(n));
}

bool ParentIsFragment(const IXMLDOMNode* n) noexcept {
  const IXMLDOMNode* parent = Impl::Type(n) == NODE_ATTRIBUTE ? nullptr : Impl::Parent(n);
  return parent && Impl::Type(parent) == NODE_DOCUMENT_FRAGMENT;
}

}  // namespace dom
}  // namespace nexloS
