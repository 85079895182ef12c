// The tree builder: our nodes made from a reader's events, in document order, whichever reader
// (ours or libxml2's) produced them. See reader.h for what it gathers and packs.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/assert.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/reader.h"

namespace nexloS {
namespace dom {

// Off only in tests (internal::SetPacking).
thread_local bool t_pack = true;

Builder::Builder() : m_pack(t_pack), m_holder(Impl::NewFragment()) {
  m_current = m_holder.GetInterfacePtr();
}

Builder::~Builder() {
  for (Level& level : m_levels)
    for (Level::Leaf& leaf : level.leaves)
      if (leaf.name) ReleaseName(leaf.name);  // null: a node took it before memory ran out
  for (auto& entry : m_names) ReleaseName(entry.second);
}

void Builder::Fail(long code, std::string message, long line, long column) {
  if (m_failed) return;
  m_failed = true;
  m_code = code;
  m_line = line;
  m_column = column;
  m_reason = std::move(message);
}

const QName* Builder::Name(std::string_view uri, std::string_view qname) {
  m_key.assign(uri);
  m_key += '\0';
  m_key.append(qname);
  auto it = m_names.find(m_key);
  if (it == m_names.end()) it = m_names.emplace(m_key, InternName(uri, qname)).first;
  return it->second;
}

const QName* Builder::DeclarationName(std::string_view prefix) {
  if (prefix.empty()) return Name(kXmlnsNamespace, "xmlns");
  std::string qname = "xmlns:";
  qname.append(prefix);
  return Name(kXmlnsNamespace, qname);
}

void Builder::OpenLevel() {
  if (++m_level == m_levels.size()) m_levels.emplace_back();
  Level& level = m_levels[m_level];
  level.packable = m_pack;
  level.leaves.clear();
  level.text.clear();
}

void Builder::UnpackLevel() {
  Level& level = m_levels[m_level];
  level.packable = false;
  if (level.leaves.empty()) return;
  IXMLDOMElement* parent = Impl::AsElement(m_current);
  std::size_t offset = 0;
  for (Level::Leaf& leaf : level.leaves) {
    IXMLDOMElement* e = Impl::NewElement(std::exchange(leaf.name, nullptr));
    Impl::LinkPrivate(parent, e, nullptr);
    Impl::SetEmbedded(e, std::string_view(level.text).substr(offset, leaf.size));
    Impl::SetAfter(e, leaf.after);
    offset += leaf.size;
  }
  level.leaves.clear();
  level.text.clear();
}

void Builder::MakeLeaf() {
  const QName* name = std::exchange(m_leaf, nullptr);
  if (m_leafText) {
    // Its text moves out of the level's, which UnpackLevel hands to the leaves before it.
    std::string& text = m_levels[m_level].text;
    m_pending.assign(text, m_leafFrom, std::string::npos);
    text.resize(m_leafFrom);
    m_leafText = false;
  }
  UnpackLevel();
  RetainName(name);
  IXMLDOMElement* e = Impl::NewElement(name);
  Impl::LinkPrivate(m_current, e, nullptr);
  m_current = e;
  OpenLevel();
}

bool Builder::HasChildren() {
  return !m_levels[m_level].leaves.empty() || Impl::PeekFirstChild(m_current);
}

void Builder::StartElement(const QName* name, const NsEvent* ns, std::size_t ns_count,
                           const AttrEvent* attrs, std::size_t attr_count) {
  if (m_failed) return;
  if (m_leaf) MakeLeaf();
  Flush(false, true);
  m_sawElement = true;
  if (ns_count == 0 && attr_count == 0 && m_levels[m_level].packable) {
    m_leaf = name;
    ++m_depth;
    return;
  }
  if (Impl::Type(m_current) == NODE_ELEMENT) UnpackLevel();
  RetainName(name);
  IXMLDOMElement* e = Impl::NewElement(name);
  Impl::LinkPrivate(m_current, e, nullptr);
  for (std::size_t i = 0; i < ns_count; ++i) {
    RetainName(ns[i].name);
    Impl::LinkPrivate(e, Impl::NewAttr(ns[i].name, ns[i].uri), nullptr);
  }
  for (std::size_t i = 0; i < attr_count; ++i) {
    RetainName(attrs[i].name);
    Impl::LinkPrivate(e, Impl::NewAttr(attrs[i].name, attrs[i].value), nullptr);
  }
  m_current = e;
  OpenLevel();
  ++m_depth;
}

void Builder::EndElement() {
  if (m_failed) return;
  if (m_leaf) {
    Level& level = m_levels[m_level];
    // A CDATA section, even an empty one, is a child node: the element is no leaf.
    // Its text, if any, is already the tail of the level's.
    if (!m_pendingCdata && level.leaves.size() < kMaxPacked &&
        level.text.size() <= kMaxPackedText) {
      const std::size_t from = m_leafText ? m_leafFrom : level.text.size();
      RetainName(m_leaf);
      level.leaves.push_back({std::exchange(m_leaf, nullptr),
                              static_cast<std::uint16_t>(level.text.size() - from), 0});
      m_leafText = false;
      --m_depth;
      return;
    }
    MakeLeaf();
  }
  Flush(true);
  Level& level = m_levels[m_level];
  if (level.packable && !level.leaves.empty()) {
    Packed* block = Impl::NewPacked(level.leaves.size(), level.text.size());
    for (std::size_t i = 0; i < level.leaves.size(); ++i) {
      Level::Leaf& leaf = level.leaves[i];
      block->SetLeaf(i, std::exchange(leaf.name, nullptr), leaf.size, leaf.after);
    }
    if (!level.text.empty()) std::memcpy(block->text(), level.text.data(), level.text.size());
    level.leaves.clear();
    Impl::SetPacked(Impl::AsElement(m_current), block);
  }
  --m_level;
  m_current = Impl::Parent(m_current);
  --m_depth;
}

void Builder::Characters(std::string_view text, bool cdata) {
  if (m_failed) return;
  // An empty CDATA section is a node, as in libxml2's tree; empty text is nothing.
  if (text.empty() && !cdata) return;
  if (HasPending() && m_pendingCdata != cdata) {
    if (m_leaf) MakeLeaf();
    Flush(false);
  }
  if (m_leaf && !cdata) {
    // A leaf's text goes straight to its level's: one copy, where a packed block takes it from.
    std::string& level_text = m_levels[m_level].text;
    WAGEMILL_ASSERT(m_pending.empty());
    if (!m_leafText) {
      m_leafText = true;
      m_leafFrom = level_text.size();
    }
    level_text.append(text);
    return;
  }
  if (m_pendingLayout) m_pending.assign(LayoutText(std::exchange(m_pendingLayout, 0)));
  m_pendingCdata = cdata;
  m_pending.append(text);
}

void Builder::Layout(std::string_view text, std::uint16_t code) {
  WAGEMILL_ASSERT(code && LayoutCode(text) == code);
  if (m_failed) return;
  if (m_leaf || HasPending()) return Characters(text, false);
  m_pendingLayout = code;
}

void Builder::Comment(std::string_view value) {
  if (m_failed) return;
  if (m_leaf) MakeLeaf();
  Flush(false, true);
  if (Impl::Type(m_current) == NODE_ELEMENT) UnpackLevel();
  Impl::LinkPrivate(m_current, Impl::NewCharData(NODE_COMMENT, value), nullptr);
}

void Builder::ProcessingInstruction(std::string_view target, std::string_view data) {
  if (m_failed) return;
  if (m_leaf) MakeLeaf();
  Flush(false, true);
  if (Impl::Type(m_current) == NODE_ELEMENT) UnpackLevel();
  Impl::LinkPrivate(m_current, Impl::NewProcInstr(InternName({}, target), data), nullptr);
}

void Builder::Declaration(std::string_view data) {
  if (m_failed) return;
  Impl::LinkPrivate(m_current, Impl::NewProcInstr(InternName({}, "xml"), data), nullptr);
}

// Text becomes a node of its own, the embedded text of an element that has no other child,
// or layout text kept in the elements beside it (see Fold).
void Builder::Flush(bool closing, bool child_follows) {
  // A leaf's text is never pending here: every path that ends a leaf packs it or makes it a
  // node (MakeLeaf) first.
  WAGEMILL_ASSERT(!m_leafText);
  if (!HasPending()) return;
  const std::string_view text = m_pendingLayout ? LayoutText(m_pendingLayout) : m_pending;
  const bool element = Impl::Type(m_current) == NODE_ELEMENT;
  if (closing && !m_pendingCdata && element && !HasChildren()) {
    Impl::SetEmbedded(Impl::AsElement(m_current), text);
  } else if (!Fold(child_follows)) {
    if (element) UnpackLevel();
    Impl::LinkPrivate(m_current,
                      Impl::NewCharData(m_pendingCdata ? NODE_CDATA_SECTION : NODE_TEXT, text),
                      nullptr);
  }
  m_pending.clear();
  m_pendingCdata = false;
  m_pendingLayout = 0;
}

// Layout text after an element, or before the first child of one when child_follows says a
// child comes next, is kept in the elements.
bool Builder::Fold(bool child_follows) {
  if (m_pendingCdata || Impl::Type(m_current) != NODE_ELEMENT) return false;
  const std::uint16_t code = m_pendingLayout ? m_pendingLayout : LayoutCode(m_pending);
  if (!code) return false;
  IXMLDOMElement* e = Impl::AsElement(m_current);
  Level& level = m_levels[m_level];
  if (!level.leaves.empty()) {
    if (level.leaves.back().after) return false;
    level.leaves.back().after = code;
    Impl::SetFolded(e);
    return true;
  }
  if (Impl::PeekFirstChild(e)) return Impl::FoldAfterLast(e, code);
  if (!child_follows) return false;
  Impl::FoldLead(e, code);
  return true;
}

}  // namespace dom

namespace internal {

bool SetPacking(bool pack) noexcept { return std::exchange(dom::t_pack, pack); }

}  // namespace internal

}  // namespace nexloS
