// The tree checker: every structural invariant of a tree, as the code that keeps it states it
// (lists here and in nodes.cpp, strings and the folded layout in nodes.cpp, the attribute index
// in impl.h, the lookups' entries in lookup.cpp). It reads fields only: nothing is unfolded,
// materialised or remembered, so a check changes nothing a later step could see. The walk goes
// down first children, along next links and back up to parents, each list checked before it is used
// to move, so a tree of any depth needs no stack; lists are walked with a second pointer at half
// speed, so a corrupt one that loops is reported rather than walked forever.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/dom/pool.h"

namespace nexloS {
namespace dom {

namespace {

std::string Describe(const IXMLDOMNode* n) {
  const char* kind = TypeStringOf(Impl::Type(n));
  std::string out = *kind ? kind : "node of kind " + std::to_string(Impl::Type(n));
  if (const QName* name = Impl::Name(n)) out += " '" + std::string(name->qname()) + "'";
  return out;
}

bool KnownType(DOMNodeType t) {
  switch (t) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_PROCESSING_INSTRUCTION:
    case NODE_COMMENT:
    case NODE_DOCUMENT:
    case NODE_DOCUMENT_FRAGMENT:
      return true;
    default:
      return false;
  }
}

// Whether a node of kind child may stand in the child list of a node of kind parent.
bool AllowedChild(DOMNodeType parent, DOMNodeType child) {
  switch (child) {
    case NODE_ELEMENT:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
      return true;
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
      return parent != NODE_DOCUMENT;
    default:
      return false;
  }
}

// A name shared by the nodes that use it: counted or in the process table under its id, its
// key uri + '\0' + qname, its prefix ending at the first colon.
const char* BrokenName(const QName* name) {
  if (name->refs.load(std::memory_order_relaxed) == 0) return "a name nothing holds";
  if (const char* broken = BrokenNameId(name)) return broken;
  if (name->uri_len >= name->key.size() || name->key[name->uri_len] != '\0')
    return "a name whose key does not split into namespace and name";
  const std::string_view qname = name->qname();
  const std::size_t colon = qname.find(':');
  if (name->prefix_len ? colon != name->prefix_len : colon != std::string_view::npos)
    return "a name whose prefix length is not where its colon is";
  return nullptr;
}

constexpr std::uint8_t kAllFlags =
    kHeapStr | kEmbedded | kIndexed | kFolded | kPacked | kOwned | kTemporary;
// A count this high is one taken below zero.
constexpr std::uint32_t kPlausibleRefs = std::uint32_t{1} << 31;

}  // namespace

std::string Impl::CheckTree(const IXMLDOMNode* start) {
  std::string error;
  const auto fail = [&error](const IXMLDOMNode* n, const std::string& what) {
    error = what + " (at " + Describe(n);
    if (const IXMLDOMNode* p = Parent(n)) error += ", under " + Describe(p);
    error += ")";
    return false;
  };

  // The top: up the parents, with a second pointer at half speed to catch a loop.
  const IXMLDOMNode* root = start;
  for (const IXMLDOMNode* slow = start; Parent(root);) {
    root = Parent(root);
    if (root == slow) {
      fail(start, "the parents loop");
      return error;
    }
    if (Parent(root)) {
      root = Parent(root);
      if (root == slow) {
        fail(start, "the parents loop");
        return error;
      }
    }
    slow = Parent(slow);
  }

  // What a node keeps of its own, and what it says of where it stands.
  const auto node = [&](const IXMLDOMNode* n) {
    if (const std::string slot = CheckSlot(n); !slot.empty()) return fail(n, slot);
    const DOMNodeType type = Type(n);
    if (!KnownType(type)) return fail(n, "an unknown kind of node");
    if (Flags(n) & ~kAllFlags) return fail(n, "unknown flags");
    if (type != NODE_ELEMENT && Flags(n) & (kEmbedded | kIndexed | kFolded | kPacked))
      return fail(n, "element flags on another kind of node");
    if (Refs(n) >= kPlausibleRefs) return fail(n, "a reference count below zero");
    if (const char* broken = BrokenStr(n)) return fail(n, broken);
    // Text is UTF-8 however it came (loading refuses the overlong forms libxml2 lets through
    // in CDATA sections).
    const bool utf8 = type == NODE_ELEMENT
                          ? HasEmbeddedText(n)
                          : type != NODE_DOCUMENT && type != NODE_DOCUMENT_FRAGMENT;
    if (utf8 && !IsValidUtf8(Str(n))) return fail(n, "a string that is not UTF-8");
    const IXMLDOMNode* parent = Parent(n);
    if (!parent && (Next(n) || RingPrev(n))) return fail(n, "siblings of a node in no list");
    // Release reads the flag in place of the parent.
    if (!parent != !(Flags(n) & kOwned))
      return fail(n, parent ? "a node in a tree without the flag that says so"
                            : "a node in no tree flagged as in one");
    switch (type) {
      case NODE_DOCUMENT:
        if (parent) return fail(n, "a document with a parent");
        if (!State(static_cast<const IXMLDOMDocument*>(n)))
          return fail(n, "a document without state");
        break;
      case NODE_DOCUMENT_FRAGMENT:
        if (parent) return fail(n, "a fragment with a parent");
        break;
      case NODE_ATTRIBUTE:
      case NODE_PROCESSING_INSTRUCTION:
      case NODE_ELEMENT: {
        const QName* name = Name(n);
        if (!name) return fail(n, "a node without its name");
        if (const char* broken = BrokenName(name)) return fail(n, broken);
        if (type == NODE_PROCESSING_INSTRUCTION) {
          if (!name->uri().empty() || !IsXmlName(name->qname()))
            return fail(n, "a processing instruction whose target is not a name");
        } else if (!IsQName(name->qname())) {
          return fail(n, "a name that is not a qualified name");
        }
        if (type == NODE_ATTRIBUTE && parent && Type(parent) != NODE_ELEMENT)
          return fail(n, "an attribute owned by a node that is not an element");
        break;
      }
      default:
        break;
    }
    if (Flags(n) & kTemporary && type != NODE_DOCUMENT_FRAGMENT) {
      // Shared fragments and their temporary elements, as written beside kTemporary in impl.h.
      if (type != NODE_ELEMENT || !IsPrivateName(Name(n)))
        return fail(n, "a temporary flag on a node that is no temporary element");
      if (!parent || Type(parent) != NODE_DOCUMENT_FRAGMENT || !(Flags(parent) & kTemporary))
        return fail(n, "a temporary element flagged outside a shared fragment");
      if (Refs(n) == 0) return fail(n, "a temporary element that nothing references");
    }
    if (type != NODE_ELEMENT) return true;
    const ElementNode* e = Elem(n);
    // The folded layout, as written above Impl::Unfold.
    if (Flags(e) & kEmbedded && Flags(e) & kFolded)
      return fail(n, "embedded text in a folded element");
    if (e->m_nLead) {
      if (!IsLayoutCode(e->m_nLead)) return fail(n, "a lead that is no layout code");
      if (!(Flags(e) & kFolded)) return fail(n, "a lead on an element that is not folded");
      if (!RawFirstChild(n) && !PackedOf(n))
        return fail(n, "a lead on an element without children");
    }
    if (e->m_nAfter) {
      if (!IsLayoutCode(e->m_nAfter)) return fail(n, "layout after that is no layout code");
      if (!parent || Type(parent) != NODE_ELEMENT || !IsFolded(parent))
        return fail(n, "layout after an element whose parent is not a folded element");
    }
    if (Flags(e) & kIndexed && !e->m_pAttrIndex) return fail(n, "an index that is not there");
    if (Flags(e) & kPacked) {
      // The packed leaves, as written above Packed in impl.h.
      const Packed* block = e->m_pPacked;
      if (Flags(e) & kEmbedded) return fail(n, "packed leaves beside embedded text");
      if (!block) return fail(n, "packed leaves that are not there");
      if (block->count() == 0 || block->count() > kMaxPacked)
        return fail(n, "a packed block of " + std::to_string(block->count()) + " leaves");
      if (block->text_size() > kMaxPackedText) return fail(n, "a packed block with too much text");
      for (PackedCursor leaf(block); leaf.More(); leaf.Next()) {
        const std::string at = "packed leaf " + std::to_string(leaf.Index()) + ": ";
        if (!leaf.Name()) return fail(n, at + "no name");
        if (const char* broken = BrokenName(leaf.Name())) return fail(n, at + broken);
        if (!IsQName(leaf.Name()->qname())) return fail(n, at + "a name that is not qualified");
        if (!IsValidUtf8(leaf.Value())) return fail(n, at + "a value that is not UTF-8");
        if (leaf.After() && (!IsLayoutCode(leaf.After()) || !(Flags(e) & kFolded)))
          return fail(n, at + "layout after it that the element cannot keep");
      }
    }
    return true;
  };

  // A list from head: every member's parent is owner, prev is the one before (the head's the
  // last), kinds are allowed, and each member is sound in itself.
  std::vector<std::string_view> names;
  const auto list = [&](const IXMLDOMNode* owner, const IXMLDOMNode* head, bool attributes,
                        std::size_t* length) {
    *length = 0;
    if (!head) return true;
    if (!RingPrev(head)) return fail(head, "a first node without the ring to the last");
    const IXMLDOMNode* slow = head;
    const IXMLDOMNode* prev = nullptr;
    std::size_t elements = 0;
    for (const IXMLDOMNode* c = head; c;) {
      if (Parent(c) != owner) return fail(c, "a member of a list whose parent is another node");
      if (prev && RingPrev(c) != prev) return fail(c, "prev is not the node before");
      if (attributes ? Type(c) != NODE_ATTRIBUTE : !AllowedChild(Type(owner), Type(c)))
        return fail(c, attributes ? "a node of another kind among the attributes"
                                  : "a child of a kind its parent cannot hold");
      if (!node(c)) return false;
      if (Type(c) == NODE_ELEMENT && ++elements > 1 && Type(owner) == NODE_DOCUMENT)
        return fail(c, "a second root element");
      prev = c;
      c = Next(c);
      if (++*length % 2 == 0) slow = Next(slow);
      if (c && c == slow) return fail(c, "a list that loops");
    }
    if (RingPrev(head) != prev) return fail(head, "the first node's prev is not the last");
    return true;
  };

  // An element's attributes: a list with distinct qualified names, which the index, when there
  // is one, holds exactly, with the list's head and a cursor that is where it says.
  const auto attributes = [&](const IXMLDOMElement* e) {
    const IXMLDOMNode* head = *AttrHead(e);
    std::size_t length = 0;
    if (!list(e, head, true, &length)) return false;
    names.clear();
    for (const IXMLDOMNode* a = head; a; a = Next(a)) names.push_back(Name(a)->qname());
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
      return fail(e, "two attributes of one name");
    const AttrIndex* index = IndexOf(e);
    if (!index) return true;
    if (index->by_name.size() != length)
      return fail(e, "an attribute index that does not hold the list");
    long at = 0;
    for (const IXMLDOMNode* a = head; a; a = Next(a), ++at) {
      const std::string_view qname = Name(a)->qname();
      const auto it = index->by_name.find(qname);
      if (it == index->by_name.end() || it->second != a || it->first.data() != qname.data())
        return fail(a, "an attribute the index does not hold by its own name");
      if (at == index->cursor_pos && index->cursor != a)
        return fail(e, "an attribute index cursor that is not where it says");
    }
    if (index->cursor_pos >= at) return fail(e, "an attribute index cursor past the list");
    return true;
  };

  // A node's lists, checked before the walk moves along them.
  const auto contents = [&](const IXMLDOMNode* n) {
    if (Type(n) == NODE_ELEMENT && !attributes(AsElement(n))) return false;
    if (!IsContainer(n)) return true;
    std::size_t length = 0;
    if (!list(n, RawFirstChild(n), false, &length)) return false;
    std::string broken = CheckLookupsOf(const_cast<IXMLDOMNode*>(n));
    if (!broken.empty()) return fail(n, broken);
    return true;
  };

  if (!node(root)) return error;
  // A top that nothing holds is freed (see Release), with the tree under it.
  if (Refs(root) == 0) return fail(root, "a tree whose top nothing holds"), error;
  bool seen = root == start;
  const IXMLDOMNode* n = root;
  for (;;) {
    if (!contents(n)) return error;
    if (!seen && Type(start) == NODE_ATTRIBUTE && Type(n) == NODE_ELEMENT)
      for (const IXMLDOMNode* a = *AttrHead(AsElement(n)); a && !seen; a = Next(a))
        seen = a == start;
    if (const IXMLDOMNode* first = IsContainer(n) ? RawFirstChild(n) : nullptr) {
      n = first;
      seen = seen || n == start;
      continue;
    }
    while (n != root && !Next(n)) n = Parent(n);
    if (n == root) break;
    n = Next(n);
    seen = seen || n == start;
  }
  if (!seen) return fail(start, "a node that is not in its parent's lists"), error;
  return {};
}

}  // namespace dom

CString CheckTree(const IXMLDOMNodePtr& spNode) {
  return dom::Impl::CheckTree(spNode.operator->());
}

}  // namespace nexloS
