#include "wagemill/runtime/dom/handles.h"

#include <cstdint>
#include <cstring>

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {
namespace {

// Whether text is ASCII, eight bytes at a time: most values are, and are UTF-8 without a closer
// look.
bool IsAscii(std::string_view text) noexcept {
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A byte of 0x80 or more has its top bit set, so one mask tests eight bytes; "abcdefg\xC3"
    // fails here, while a tail shorter than eight falls to the loop below.
    if (word & kHighs) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

}  // namespace

IXMLDOMNodePtr AppendNewElement(IXMLDOMNode* parent, std::string_view ns, std::string_view name,
                                std::string_view text) {
  return AppendNewElement(parent, CheckedName(NODE_ELEMENT, ns, name), text);
}

IXMLDOMNodePtr NewElementNamed(const QName* adopted_name) {
  return IXMLDOMNodePtr(Impl::NewElement(adopted_name));
}

IXMLDOMNodePtr AppendNewElement(IXMLDOMNode* parent, const QName* adopted_name,
                                std::string_view text) {
  IXMLDOMNodePtr node(Impl::NewElement(adopted_name));
  IXMLDOMElement* element = Impl::AsElement(node.GetInterfacePtr());
  if (IsAscii(text) || IsValidUtf8(text))
    Impl::SetEmbedded(element, text);
  else
    Impl::SetEmbedded(element, ToUtf8(text));
  Impl::Materialize(parent);
  Impl::Link(parent, element, nullptr);
  return node;
}

IXMLDOMNodePtr NewElementTakingContent(IXMLDOMNode* from, std::string_view ns,
                                       std::string_view name) {
  return NewElementTakingContent(from, CheckedName(NODE_ELEMENT, ns, name));
}

IXMLDOMNodePtr NewElementTakingContent(IXMLDOMNode* from, const QName* adopted_name) {
  IXMLDOMNodePtr element(Impl::NewElement(adopted_name));
  Impl::MoveContent(Impl::AsElement(from), Impl::AsElement(element.GetInterfacePtr()));
  return element;
}

void RenameAndDetach(IXMLDOMNode* element, std::string_view ns, std::string_view name) {
  RenameAndDetach(element, CheckedName(NODE_ELEMENT, ns, name));
}

void RenameAndDetach(IXMLDOMNode* element, const QName* checked) {
  try {
    Impl::Unlink(element);
  } catch (...) {
    ReleaseName(checked);
    throw;
  }
  Impl::Rename(Impl::AsElement(element), checked);
}

void AppendDetached(IXMLDOMNode* parent, IXMLDOMNode* child) {
  // Under an element, appendChild's other checks cannot fail for an element in no tree: what is
  // left of it is this. Documents and fragments take the public call, with its rules.
  if (Impl::Type(parent) != NODE_ELEMENT || Impl::Type(child) != NODE_ELEMENT ||
      Impl::Parent(child)) {
    parent->appendChild(IXMLDOMNodePtr(child));
    return;
  }
  Impl::Materialize(parent);
  Impl::Link(parent, child, nullptr);
}

IXMLDOMNodePtr AppendPrivateElement(IXMLDOMNode* fragment, std::string_view name) {
  IXMLDOMNodePtr element(Impl::NewElement(MakePrivateName(name)));
  Impl::Link(fragment, element.GetInterfacePtr(), nullptr);
  Impl::MarkTemporary(element.GetInterfacePtr());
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
  // The successor is read while old is still linked: replacing b in a, b, c gives c, so attr takes
  // b's place. Null appends.
  IXMLDOMNode* after = old ? Impl::Next(old) : nullptr;
  if (old) {
    Impl::Unlink(old);
    Impl::DestroyIfUnowned(old);
  }
  Impl::Link(element, attr, after);
}

IXMLDOMNodePtr TakeAttribute(IXMLDOMNode* element, std::string_view qname) {
  if (Impl::Type(element) != NODE_ELEMENT) throw _com_error(E_POINTER);
  // The pointer takes its reference before Unlink, so the attribute outlives leaving its element;
  // no match gives null.
  IXMLDOMNodePtr attr(Impl::FindAttr(Impl::AsElement(element), qname));
  if (attr) Impl::Unlink(attr.GetInterfacePtr());
  return attr;
}

void MoveContent(IXMLDOMNode* from, IXMLDOMNode* to) noexcept {
  Impl::MoveContent(Impl::AsElement(from), Impl::AsElement(to));
}

bool OrderChildren(IXMLDOMNode* parent, ChildRankFn rank, const void* context, int nRanks) {
  return Impl::OrderChildren(parent, rank, context, nRanks);
}

bool IsWithin(const IXMLDOMNode* n, const IXMLDOMNode* ancestor) noexcept {
  // An attribute's parent link is its owner element, so the climb stops there: an attribute is
  // within itself only.
  for (; n; n = Impl::Type(n) == NODE_ATTRIBUTE ? nullptr : Impl::Parent(n))
    if (n == ancestor) return true;
  return false;
}

bool IsOrphanedTemporary(const IXMLDOMNode* n) noexcept {
  return Impl::Type(n) == NODE_ELEMENT && !Impl::Parent(n) && IsPrivateName(Impl::Name(n));
}

bool InSharedFragment(const IXMLDOMNode* n) noexcept {
  const IXMLDOMNode* fragment = SharedFragment();
  return fragment && Impl::Parent(n) == fragment;
}

}  // namespace dom
}  // namespace nexloS
