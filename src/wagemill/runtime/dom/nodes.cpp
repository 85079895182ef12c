// Node storage and the tree operations of the public DOM classes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "wagemill/runtime/dom/handles.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/dom/per_thread.h"
#include "wagemill/runtime/dom/pool.h"

namespace nexloS {
namespace dom {

namespace {

// A string that does not fit in place is a block of its bytes and a NUL, its length in the
// node's m_nStorage; one too long for that (kLongStr there) starts with its length.
constexpr std::uint16_t kLongStr = 0xFFFF;
struct HeapStr {
  std::size_t len;
  char data[1];
};

std::size_t HeapBytes(std::size_t len) {
  return len < kLongStr ? len + 1 : offsetof(HeapStr, data) + len + 1;
}

// Read by the last Release of every temporary element: one load from the static TLS block, and
// readable after the thread's thread_local destructors (see per_thread.h).
__attribute__((tls_model("initial-exec"))) thread_local IXMLDOMNode* t_shared_fragment = nullptr;

}  // namespace

IXMLDOMNode* SharedFragment() noexcept { return t_shared_fragment; }

void SetSharedFragment(IXMLDOMNode* fragment) noexcept {
  if (fragment) Impl::MarkTemporary(fragment);
  t_shared_fragment = fragment;
}

const char* TypeStringOf(DOMNodeType t) {
  switch (t) {
    case NODE_ELEMENT:
      return "element";
    case NODE_ATTRIBUTE:
      return "attribute";
    case NODE_TEXT:
      return "text";
    case NODE_CDATA_SECTION:
      return "cdatasection";
    case NODE_COMMENT:
      return "comment";
    case NODE_PROCESSING_INSTRUCTION:
      return "processinginstruction";
    case NODE_DOCUMENT:
      return "document";
    case NODE_DOCUMENT_FRAGMENT:
      return "documentfragment";
    default:
      return "";
  }
}

std::string_view PrefixOf(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

void CheckQNameOf(std::string_view name) {
  if (!IsQName(name)) Fail(E_INVALIDARG, "'" + std::string(name) + "' is not a valid XML name");
}

template <class T>
T* Impl::Make() {
  static_assert(sizeof(T) <= kMaxSlot, "every node has a pool");
  return new (AllocateSlot(sizeof(T))) T;
}

template <class T>
void Impl::Unmake(T* p) noexcept {
  p->~T();
  FreeSlot(p, sizeof(T));
}

const QName* Impl::Name(const IXMLDOMNode* n) {
  switch (Type(n)) {
    case NODE_ELEMENT:
      return Elem(n)->m_pName;
    case NODE_ATTRIBUTE:
      return static_cast<const Attr*>(n)->name;
    case NODE_PROCESSING_INSTRUCTION:
      return static_cast<const ProcInstr*>(n)->target;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Strings

StrSlot& Impl::Slot(IXMLDOMNode* n) {
  switch (Type(n)) {
    case NODE_ELEMENT:
      return Elem(n)->m_text;
    case NODE_ATTRIBUTE:
      return static_cast<Attr*>(n)->value;
    case NODE_PROCESSING_INSTRUCTION:
      return static_cast<ProcInstr*>(n)->data;
    default:
      return static_cast<CharData*>(n)->value;
  }
}

std::string_view Impl::Str(const IXMLDOMNode* n) {
  if (Type(n) == NODE_ELEMENT && !HasEmbeddedText(n)) return {};
  if (Type(n) == NODE_DOCUMENT || Type(n) == NODE_DOCUMENT_FRAGMENT) return {};
  const StrSlot& slot = Slot(const_cast<IXMLDOMNode*>(n));
  if (n->m_nFlags & kHeapStr) {
    if (n->m_nStorage != kLongStr) return std::string_view(slot.heap, n->m_nStorage);
    const auto* h = reinterpret_cast<const HeapStr*>(slot.heap);
    return std::string_view(h->data, h->len);
  }
  return std::string_view(slot.inl, n->m_nStorage);
}

void Impl::FreeStr(IXMLDOMNode* n) {
  if (n->m_nFlags & kHeapStr) {
    char* heap = Slot(n).heap;
    const std::size_t len =
        n->m_nStorage != kLongStr ? n->m_nStorage : reinterpret_cast<HeapStr*>(heap)->len;
    FreeSlot(heap, HeapBytes(len));
    n->m_nFlags &= ~kHeapStr;
  }
  n->m_nStorage = 0;
}

void Impl::SetStr(IXMLDOMNode* n, std::string_view s) {
  StrSlot fresh;
  std::uint8_t heap = 0;
  if (s.size() <= sizeof fresh.inl) {
    if (!s.empty()) std::memcpy(fresh.inl, s.data(), s.size());
  } else {
    char* block = static_cast<char*>(AllocateSlot(HeapBytes(s.size())));
    char* data = block;
    if (s.size() >= kLongStr) {
      reinterpret_cast<HeapStr*>(block)->len = s.size();
      data = reinterpret_cast<HeapStr*>(block)->data;
    }
    std::memcpy(data, s.data(), s.size());
    data[s.size()] = '\0';
    fresh.heap = block;
    heap = kHeapStr;
  }
  FreeStr(n);
  Slot(n) = fresh;
  n->m_nFlags |= heap;
  n->m_nStorage = static_cast<std::uint16_t>(std::min<std::size_t>(s.size(), kLongStr));
}

// What a string slot holds: a document or fragment has none, an element only while it keeps
// embedded text, which is never empty. Up to 8 bytes are in place; a longer string is on the
// heap, never one that would fit in place.
const char* Impl::BrokenStr(const IXMLDOMNode* n) noexcept {
  const bool has = Type(n) == NODE_ELEMENT
                       ? HasEmbeddedText(n)
                       : Type(n) != NODE_DOCUMENT && Type(n) != NODE_DOCUMENT_FRAGMENT;
  const bool heap = n->m_nFlags & kHeapStr;
  if (!has) return heap || n->m_nStorage ? "a string on a node that keeps none" : nullptr;
  if (Type(n) == NODE_ELEMENT && !n->m_nStorage) return "empty embedded text";
  if (!heap)
    return n->m_nStorage > sizeof(StrSlot::inl) ? "a string longer than its slot" : nullptr;
  const char* block = Slot(const_cast<IXMLDOMNode*>(n)).heap;
  if (!block) return "a heap string without its block";
  if (n->m_nStorage != kLongStr) {
    if (n->m_nStorage <= sizeof(StrSlot::inl)) return "a heap string that fits in place";
    return block[n->m_nStorage] ? "a heap string without its NUL" : nullptr;
  }
  const auto* h = reinterpret_cast<const HeapStr*>(block);
  if (h->len < kLongStr) return "a long heap string whose length fits in the node";
  return h->data[h->len] ? "a heap string without its NUL" : nullptr;
}

void Impl::SetEmbedded(IXMLDOMElement* element, std::string_view s) {
  if (s.empty()) return;
  ElementNode* e = Elem(element);
  WAGEMILL_ASSERT(!(e->m_nFlags & (kEmbedded | kPacked | kFolded | kHeapStr)) &&
                  !e->m_pFirstChild && !e->m_nStorage);
  e->m_pFirstChild = nullptr;
  e->m_nFlags |= kEmbedded;
  SetStr(e, s);
}

Packed* Impl::NewPacked(std::size_t count, std::size_t text_size) {
  auto* block = static_cast<Packed*>(AllocateSlot(Packed::Bytes(count, text_size)));
  block->SetCount(count);
  return block;
}

void Impl::DropPacked(IXMLDOMNode* n) noexcept {
  if (!(n->m_nFlags & kPacked)) return;
  Packed* block = Elem(n)->m_pPacked;
  const std::size_t bytes = Packed::Bytes(block->count(), block->text_size());
  for (std::size_t i = 0; i < block->count(); ++i) ReleaseName(block->name(i));
  FreeSlot(block, bytes);
  n->m_nFlags &= ~kPacked;
  Elem(n)->m_pFirstChild = nullptr;
}

void Impl::Lend(IXMLDOMElement* element, const QName* name, std::string_view value) noexcept {
  static_assert(kMaxPackedText < kLongStr, "a packed value's length fits in the node");
  ElementNode* e = Elem(element);
  // The writer's own element, in no tree and with nothing of its own to lose: a lent value is
  // never freed, and no child or attribute may stand beside it.
  WAGEMILL_ASSERT(!Parent(e) && !(e->m_nFlags & (kPacked | kFolded | kIndexed)) &&
                  !e->m_pFirstAttr);
  WAGEMILL_ASSERT(HasEmbeddedText(e) || !e->m_pFirstChild);
  WAGEMILL_ASSERT(value.size() <= kMaxPackedText);
  e->m_pName = name;
  e->m_nFlags &= ~(kHeapStr | kEmbedded);
  e->m_nStorage = 0;
  e->m_pFirstChild = nullptr;
  if (value.empty()) return;
  e->m_text.heap = const_cast<char*>(value.data());
  e->m_nFlags |= kHeapStr | kEmbedded;
  e->m_nStorage = static_cast<std::uint16_t>(value.size());
}

void Impl::Unpack(IXMLDOMNode* n) {
  if (!(n->m_nFlags & kPacked)) return;
  WAGEMILL_ASSERT(Type(n) == NODE_ELEMENT && !(n->m_nFlags & kEmbedded));
  ElementNode* e = Elem(n);
  Packed* block = e->m_pPacked;
  WAGEMILL_ASSERT(block && block->count() > 0 && !e->m_pLookups);
  // Every node is made before any is linked, so that running out of memory leaves the block.
  // Each takes over the block's reference to its name, so no count changes; a failure gives
  // the references back.
  ElementNode* first = nullptr;
  ElementNode* last = nullptr;
  const QName* lent = nullptr;  // released by NewElement when it fails
  try {
    for (PackedCursor leaf(block); leaf.More(); leaf.Next()) {
      lent = leaf.Name();
      ElementNode* child = Elem(NewElement(lent));
      lent = nullptr;
      L(child).next = nullptr;
      if (last) {
        L(last).next = child;
      } else {
        first = child;
      }
      last = child;
      SetEmbedded(child, leaf.Value());
      child->m_nAfter = leaf.After();
    }
  } catch (...) {
    if (lent) RetainName(lent);
    while (first) {
      IXMLDOMNode* next = L(first).next;
      L(first).next = nullptr;
      RetainName(Name(first));
      Destroy(first);
      first = Elem(next);
    }
    throw;
  }
  const std::size_t bytes = Packed::Bytes(block->count(), block->text_size());
  e->m_nFlags &= ~kPacked;
  e->m_pFirstChild = nullptr;
  while (first) {
    IXMLDOMNode* next = L(first).next;
    L(first).next = nullptr;
    LinkPrivate(e, first, nullptr);
    first = Elem(next);
  }
  FreeSlot(block, bytes);  // its names are the new nodes' now
}

void Impl::Materialize(IXMLDOMNode* n) {
  if (!HasEmbeddedText(n)) return;
  ElementNode* e = Elem(n);
  CharData* text = Make<CharData>();
  text->m_nType = NODE_TEXT;
  text->value = e->m_text;
  text->m_nFlags = e->m_nFlags & kHeapStr;
  text->m_nStorage = e->m_nStorage;
  e->m_nFlags &= ~(kHeapStr | kEmbedded);
  e->m_nStorage = 0;
  e->m_pFirstChild = nullptr;
  Link(e, text, nullptr);
}

namespace {

constexpr std::size_t kLayoutRun = 4095;  // the longest run of spaces or tabs a code holds

// "\n" and then the longest run, of spaces and of tabs: every layout text is a piece of one.
struct LayoutRuns {
  char spaces[1 + kLayoutRun] = {};
  char tabs[1 + kLayoutRun] = {};
  constexpr LayoutRuns() {
    spaces[0] = tabs[0] = '\n';
    for (std::size_t i = 1; i <= kLayoutRun; ++i) {
      spaces[i] = ' ';
      tabs[i] = '\t';
    }
  }
};
constexpr LayoutRuns kLayoutRuns{};

}  // namespace

// Bit 0: a leading line feed; bit 1: tabs rather than spaces; the rest: the run's length.
std::uint16_t LayoutCode(std::string_view text) noexcept {
  const bool line = !text.empty() && text[0] == '\n';
  const std::string_view run = text.substr(line ? 1 : 0);
  if (run.size() > kLayoutRun || (run.empty() && !line)) return 0;
  const char c = run.empty() ? ' ' : run[0];
  if (c != ' ' && c != '\t') return 0;
  for (const char r : run)
    if (r != c) return 0;
  return static_cast<std::uint16_t>(run.size() << 2 | (c == '\t' ? 2u : 0u) | (line ? 1u : 0u));
}

bool IsLayoutCode(std::uint16_t code) noexcept {
  return code && (code >> 2) <= kLayoutRun && LayoutCode(LayoutText(code)) == code;
}

std::string_view LayoutText(std::uint16_t code) noexcept {
  if (!code) return {};
  const char* runs = code & 2 ? kLayoutRuns.tabs : kLayoutRuns.spaces;
  const std::size_t line = code & 1;
  return std::string_view(runs + 1 - line, (code >> 2) + line);
}

// The folded layout. A loaded element keeps the white space that stood between its children as
// codes instead of text nodes (see LayoutCode); every change to a tree keeps these true:
//  - m_nAfter is set only on an element whose parent is an element flagged kFolded; the text it
//    stands for follows that element among its siblings. A node in no tree, or whose parent is
//    a document or a fragment, keeps none.
//  - m_nLead is set only on a kFolded element that has at least one child (not embedded text);
//    the text it stands for comes right after the start tag.
//  - Each code stands for exactly one text node, where a tree of text nodes would have it: two
//    codes are never put side by side, since together they would stand for one text. Their
//    places (after an element, after the start tag) make that so; KeepAfter keeps it when an
//    element between two goes. A code may stand beside a text node that a host put there, as
//    two text nodes may stand side by side.
//  - kFolded is set only on elements, and never with embedded text.
// CheckTree (check.cpp) checks all of these that the tree itself can show.
// Writing, text() and hasChildNodes() read the codes where they are; anything that walks a list
// turns the element's codes into text nodes first (Unfold), and then they are exactly the nodes
// the loaded text would have given.
void Impl::Unfold(IXMLDOMNode* n) {
  if (!IsFolded(n)) return;
  Unpack(n);
  ElementNode* e = Elem(n);
  // One text at a time, each linked before its code is cleared: when memory runs out midway,
  // what is left folded still stands where it did.
  if (e->m_nLead) {
    CharData* text = NewCharData(NODE_TEXT, LayoutText(e->m_nLead));
    LinkPrivate(e, text, e->m_pFirstChild);
    e->m_nLead = 0;
  }
  for (IXMLDOMNode* c = e->m_pFirstChild; c; c = L(c).next) {
    if (Type(c) != NODE_ELEMENT || !Elem(c)->m_nAfter) continue;
    CharData* text = NewCharData(NODE_TEXT, LayoutText(Elem(c)->m_nAfter));
    LinkPrivate(e, text, L(c).next);
    Elem(c)->m_nAfter = 0;
    c = text;
  }
  e->m_nFlags &= ~kFolded;
  NoteChildrenReset(e);
}

// The layout text kept after an element that leaves its parent stays where it stood: after the
// element before it, or after the start tag, when that keeps none of its own. Otherwise (two
// texts would stand side by side) the parent's layout text becomes nodes. Other nodes keep no
// layout text, so taking them out leaves the rest as it stood.
void Impl::KeepAfter(IXMLDOMNode* child) {
  ElementNode* e = Elem(child);
  WAGEMILL_ASSERT(Type(Parent(child)) == NODE_ELEMENT && IsFolded(Parent(child)));
  ElementNode* parent = Elem(Parent(child));
  IXMLDOMNode* prev = *HeadOf(child) == child ? nullptr : L(child).prev;
  if (prev ? Type(prev) == NODE_ELEMENT && !Elem(prev)->m_nAfter : !parent->m_nLead) {
    (prev ? Elem(prev)->m_nAfter : parent->m_nLead) = e->m_nAfter;
    e->m_nAfter = 0;
    return;
  }
  Unfold(parent);
}

void Impl::DropLayout(IXMLDOMNode* n) {
  if (!IsFolded(n)) return;
  ElementNode* e = Elem(n);
  e->m_nLead = 0;
  if (e->m_nFlags & kPacked) {
    for (std::size_t i = 0; i < e->m_pPacked->count(); ++i) e->m_pPacked->SetAfter(i, 0);
  } else {
    for (IXMLDOMNode* c = e->m_pFirstChild; c; c = L(c).next)
      if (Type(c) == NODE_ELEMENT) Elem(c)->m_nAfter = 0;
  }
  e->m_nFlags &= ~kFolded;
}

// ---------------------------------------------------------------------------------------------
// Creation

IXMLDOMDocument* Impl::NewDocument() {
  auto* d = Make<DocumentNode>();
  d->m_nType = NODE_DOCUMENT;
  d->m_pState = new (std::nothrow) DocState;
  IXMLDOMParseError* error = d->m_pState ? new (std::nothrow) ParseErrorData : nullptr;
  if (!error) {
    delete d->m_pState;
    Unmake(d);
    ThrowOutOfMemory();
  }
  d->m_pState->error = IXMLDOMParseErrorPtr(error);
  return d;
}

IXMLDOMDocumentFragment* Impl::NewFragment() {
  auto* f = Make<FragmentNode>();
  f->m_nType = NODE_DOCUMENT_FRAGMENT;
  return f;
}

void Impl::Rename(IXMLDOMElement* e, const QName* adopted_name) noexcept {
  const QName* old = Elem(e)->m_pName;
  Elem(e)->m_pName = adopted_name;
  if (old) ReleaseName(old);
}

IXMLDOMElement* Impl::NewElement(const QName* adopted_name) {
  ElementNode* e = nullptr;
  try {
    e = Make<ElementNode>();
  } catch (...) {
    ReleaseName(adopted_name);
    ThrowOutOfMemory();
  }
  e->m_nType = NODE_ELEMENT;
  e->m_pName = adopted_name;
  return e;
}

Attr* Impl::NewAttr(const QName* adopted_name, std::string_view value) {
  Attr* a = nullptr;
  try {
    a = Make<Attr>();
  } catch (...) {
    ReleaseName(adopted_name);
    ThrowOutOfMemory();
  }
  a->m_nType = NODE_ATTRIBUTE;
  a->name = adopted_name;
  try {
    SetStr(a, value);
  } catch (...) {
    Destroy(a);
    throw;
  }
  return a;
}

CharData* Impl::NewCharData(DOMNodeType type, std::string_view value) {
  CharData* c = Make<CharData>();
  c->m_nType = static_cast<std::uint8_t>(type);
  try {
    SetStr(c, value);
  } catch (...) {
    Unmake(c);
    throw;
  }
  return c;
}

ProcInstr* Impl::NewProcInstr(const QName* adopted_target, std::string_view data) {
  ProcInstr* p = nullptr;
  try {
    p = Make<ProcInstr>();
  } catch (...) {
    ReleaseName(adopted_target);
    ThrowOutOfMemory();
  }
  p->m_nType = NODE_PROCESSING_INSTRUCTION;
  p->target = adopted_target;
  try {
    SetStr(p, data);
  } catch (...) {
    Destroy(p);
    throw;
  }
  return p;
}

IXMLDOMParseError* Impl::NewParseError() {
  auto* e = new (std::nothrow) ParseErrorData;
  if (!e) ThrowOutOfMemory();
  return e;
}

void Impl::SetParseError(IXMLDOMParseError* error, long code, long line, long col,
                         std::string reason) {
  auto* e = static_cast<ParseErrorData*>(error);
  e->code = code;
  e->line = line;
  e->linepos = col;
  e->reason = std::move(reason);
}

IXMLDOMNamedNodeMap* Impl::NewNamedNodeMap(IXMLDOMElement* owner) {
  auto* m = new (std::nothrow) AttrMap(owner);
  if (!m) ThrowOutOfMemory();
  return m;
}

// ---------------------------------------------------------------------------------------------
// Lists. Siblings link forward with next and backward in a ring with prev, so the last child is
// the head's prev and appending costs nothing.

IXMLDOMNode** Impl::ChildHead(IXMLDOMNode* n) {
  switch (Type(n)) {
    case NODE_ELEMENT:
      if (HasEmbeddedText(n)) return nullptr;
      Unpack(n);
      return &Elem(n)->m_pFirstChild;
    case NODE_DOCUMENT:
      return &Doc(n)->m_pFirstChild;
    case NODE_DOCUMENT_FRAGMENT:
      return &Frag(n)->m_pFirstChild;
    default:
      return nullptr;
  }
}

IXMLDOMNode** Impl::HeadOf(IXMLDOMNode* n) {
  IXMLDOMNode* p = L(n).parent;
  if (Type(n) == NODE_ATTRIBUTE) return AttrHead(AsElement(p));
  return ChildHead(p);
}

// A folded parent need not be unfolded: layout text kept after an element stays right after it,
// and the text before the first child right after the start tag, wherever a node is linked, as
// the text nodes would.
void Impl::Link(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref) {
  LinkPrivate(parent, child, ref);
  NoteLinked(parent, child, ref);
}

void Impl::LinkPrivate(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref) {
  // A detached child, a container (an element for an attribute) that keeps a list, a reference
  // among the same list.
  WAGEMILL_ASSERT(!Parent(child) && !Next(child) && !RingPrev(child) && child != parent);
  WAGEMILL_ASSERT(Type(child) == NODE_ATTRIBUTE ? Type(parent) == NODE_ELEMENT
                                                : IsContainer(parent) && !HasEmbeddedText(parent));
  WAGEMILL_ASSERT(!ref || (Parent(ref) == parent &&
                           (Type(ref) == NODE_ATTRIBUTE) == (Type(child) == NODE_ATTRIBUTE)));
  IXMLDOMNode** head =
      Type(child) == NODE_ATTRIBUTE ? AttrHead(AsElement(parent)) : ChildHead(parent);
  SetParent(child, parent);
  if (!*head) {
    *head = child;
    L(child).prev = child;
    L(child).next = nullptr;
  } else if (!ref) {
    IXMLDOMNode* last = L(*head).prev;
    L(last).next = child;
    L(child).prev = last;
    L(child).next = nullptr;
    L(*head).prev = child;
  } else {
    L(child).next = ref;
    L(child).prev = L(ref).prev;
    if (ref == *head)
      *head = child;
    else
      L(L(ref).prev).next = child;
    L(ref).prev = child;
  }
  if (Type(child) != NODE_ATTRIBUTE) return;
  if (AttrIndex* index = IndexOf(AsElement(parent))) {
    index->cursor_pos = -1;
    bool added = false;
    try {
      added = index->by_name.emplace(static_cast<Attr*>(child)->name->qname(), child).second;
    } catch (const std::bad_alloc&) {
    }
    // A second attribute of one name (none is made today) would shadow the first in the index.
    if (!added) DropAttrIndex(AsElement(parent));
  }
}

// The layout text that an element would be left with, as its only content, once its only child
// goes: what stood before that child or after it, when just one of them did (both: KeepAfter
// makes them the two text nodes they are). 0 when the parent keeps nothing, or keeps other
// children.
std::uint16_t Impl::LayoutLeftAlone(const IXMLDOMNode* child) {
  const IXMLDOMNode* parent = L(child).parent;
  if (!IsFolded(parent) || Type(child) == NODE_ATTRIBUTE) return 0;
  if (Elem(parent)->m_pFirstChild != child || L(child).next) return 0;
  const std::uint16_t lead = Elem(parent)->m_nLead;
  const std::uint16_t after = Type(child) == NODE_ELEMENT ? Elem(child)->m_nAfter : 0;
  return lead && after ? 0 : lead | after;
}

void Impl::Unlink(IXMLDOMNode* child) {
  IXMLDOMNode* parent = L(child).parent;
  if (!parent) return;
  // Made before anything changes, so that running out of memory leaves the tree as it was.
  const std::uint16_t alone = LayoutLeftAlone(child);
  CharData* left = alone ? NewCharData(NODE_TEXT, LayoutText(alone)) : nullptr;
  if (Type(child) == NODE_ELEMENT && Elem(child)->m_nAfter) KeepAfter(child);
  NoteUnlinking(parent, child);
  if (Type(child) == NODE_ATTRIBUTE) {
    if (AttrIndex* index = IndexOf(AsElement(L(child).parent))) {
      index->cursor_pos = -1;
      index->by_name.erase(static_cast<Attr*>(child)->name->qname());
    }
  }
  IXMLDOMNode** head = HeadOf(child);
  WAGEMILL_ASSERT(head && *head && Parent(*head) == parent && RingPrev(child));
  WAGEMILL_ASSERT(*head == child ? !Next(RingPrev(child)) || RingPrev(child) == child
                                 : Next(RingPrev(child)) == child);
  if (*head == child) {
    *head = L(child).next;
    if (*head) L(*head).prev = L(child).prev;
  } else {
    L(L(child).prev).next = L(child).next;
    if (L(child).next)
      L(L(child).next).prev = L(child).prev;
    else
      L(*head).prev = L(child).prev;
  }
  SetParent(child, nullptr);
  L(child).next = L(child).prev = nullptr;
  child->m_nFlags &= ~kTemporary;
  if (left) {
    // The element's only content is now that text: a node of its own, as the tree of text nodes
    // has, and no lead without a child to stand before.
    ElementNode* e = Elem(parent);
    e->m_nLead = 0;
    e->m_nFlags &= ~kFolded;
    Link(e, left, nullptr);
  }
}

IXMLDOMNode* Impl::PeekFirstChild(const IXMLDOMNode* n) {
  IXMLDOMNode** head = ChildHead(const_cast<IXMLDOMNode*>(n));
  return head ? *head : nullptr;
}

IXMLDOMNode* Impl::FirstChild(const IXMLDOMNode* n) {
  Materialize(const_cast<IXMLDOMNode*>(n));
  Unfold(const_cast<IXMLDOMNode*>(n));
  return PeekFirstChild(n);
}

IXMLDOMNode* Impl::LastChild(const IXMLDOMNode* n) {
  IXMLDOMNode* first = FirstChild(n);
  return first ? L(first).prev : nullptr;
}

IXMLDOMNode* Impl::PrevSibling(const IXMLDOMNode* n) {
  if (!L(n).parent || Type(n) == NODE_ATTRIBUTE) return nullptr;
  Unfold(L(n).parent);
  return *HeadOf(const_cast<IXMLDOMNode*>(n)) == n ? nullptr : L(n).prev;
}

// ---------------------------------------------------------------------------------------------
// Destruction. Nodes waiting to be freed are chained through their next link, so freeing a tree of
// any depth needs neither recursion nor memory.

void Impl::DestroyIfUnowned(IXMLDOMNode* n) {
  if (n && n->m_nRefs == 0 && !L(n).parent) Destroy(n);
}

// Most nodes freed are elements, and most of those leaves with embedded text and nothing else
// to let go: their path reads the head and the fields it needs once, and calls out only for what
// is there (a packed block, lookup entries, a heap string, an attribute index).
void Impl::Destroy(IXMLDOMNode* root) {
  L(root).next = nullptr;
  IXMLDOMNode* pending = root;
  NameReleases releases;
  // Queues the nodes of a list for freeing; one referenced from outside outlives the tree, on
  // its own, and the layout text that followed it there goes with the tree.
  const auto queue = [&pending](IXMLDOMNode* c) noexcept {
    while (c) {
      IXMLDOMNode* next = L(c).next;
      if (c->m_nRefs) {
        SetParent(c, nullptr);
        L(c).next = L(c).prev = nullptr;
        c->m_nFlags &= ~kTemporary;
        if (Type(c) == NODE_ELEMENT) Elem(c)->m_nAfter = 0;
      } else {
        L(c).next = pending;
        pending = c;
      }
      c = next;
    }
  };
  while (pending) {
    IXMLDOMNode* n = pending;
    pending = L(n).next;
    if (Type(n) == NODE_ELEMENT) {
      ElementNode* e = Elem(n);
      const std::uint8_t flags = e->m_nFlags;
      if (flags & kPacked)
        DropPacked(e);
      else if (!(flags & kEmbedded))
        queue(e->m_pFirstChild);
      if (e->m_pLookups) NoteChildrenReset(e);
      if (flags & kIndexed) {
        queue(e->m_pAttrIndex->first);
        delete e->m_pAttrIndex;
      } else {
        queue(e->m_pFirstAttr);
      }
      if (const QName* name = e->m_pName) releases.Add(name);
      if (flags & kHeapStr) FreeStr(e);
      Unmake(e);
      continue;
    }
    NoteChildrenReset(n);
    queue(RawFirstChild(n));
    if (const QName* name = Name(n)) releases.Add(name);
    switch (Type(n)) {
      case NODE_ATTRIBUTE:
        FreeStr(n);
        Unmake(static_cast<Attr*>(n));
        break;
      case NODE_PROCESSING_INSTRUCTION:
        FreeStr(n);
        Unmake(static_cast<ProcInstr*>(n));
        break;
      case NODE_DOCUMENT:
        delete Doc(n)->m_pState;
        Unmake(Doc(n));
        break;
      case NODE_DOCUMENT_FRAGMENT:
        // The shared fragment goes here when a thread ends without CDoc letting it go first.
        if (n == t_shared_fragment) t_shared_fragment = nullptr;
        Unmake(Frag(n));
        break;
      default:
        FreeStr(n);
        Unmake(static_cast<CharData*>(n));
        break;
    }
  }
}

void Impl::ClearChildren(IXMLDOMNode* n) {
  DropLayout(n);
  if (HasEmbeddedText(n)) {
    FreeStr(n);
    n->m_nFlags &= ~kEmbedded;
    Elem(n)->m_pFirstChild = nullptr;
    NoteChildrenReset(n);
    return;
  }
  if (PackedOf(n)) {
    DropPacked(n);
    NoteChildrenReset(n);
    return;
  }
  while (IXMLDOMNode* c = PeekFirstChild(n)) {
    Unlink(c);
    DestroyIfUnowned(c);
  }
}

void Impl::MoveChildren(IXMLDOMNode* from, IXMLDOMNode* to) {
  Materialize(from);
  Materialize(to);
  while (IXMLDOMNode* c = PeekFirstChild(from)) {
    Unlink(c);
    Link(to, c, nullptr);
  }
}

void Impl::MoveContent(IXMLDOMElement* from_element, IXMLDOMElement* to_element) noexcept {
  ElementNode* from = Elem(from_element);
  ElementNode* to = Elem(to_element);
  WAGEMILL_ASSERT(from != to && !PackedOf(to) && !HasEmbeddedText(to) && !to->m_pFirstChild &&
                  !to->m_pFirstAttr && !(to->m_nFlags & (kIndexed | kFolded)));
  if (HasEmbeddedText(from)) {
    to->m_text = from->m_text;
    to->m_nFlags |= from->m_nFlags & (kEmbedded | kHeapStr);
    to->m_nStorage = from->m_nStorage;
    from->m_nFlags &= ~(kEmbedded | kHeapStr);
    from->m_nStorage = 0;
    from->m_pFirstChild = nullptr;
  } else if (from->m_nFlags & kPacked) {
    to->m_pPacked = from->m_pPacked;
    to->m_nFlags |= from->m_nFlags & (kPacked | kFolded);
    to->m_nLead = from->m_nLead;
    from->m_nFlags &= ~(kPacked | kFolded);
    from->m_nLead = 0;
    from->m_pFirstChild = nullptr;
  } else if (IXMLDOMNode* first = from->m_pFirstChild) {
    from->m_pFirstChild = nullptr;
    to->m_pFirstChild = first;
    for (IXMLDOMNode* c = first; c; c = L(c).next) L(c).parent = to;
    // The children's layout text goes with them; the element's own comes along.
    to->m_nLead = from->m_nLead;
    to->m_nFlags |= from->m_nFlags & kFolded;
    from->m_nLead = 0;
    from->m_nFlags &= ~kFolded;
  }
  NoteChildrenReset(from);
  NoteChildrenReset(to);
  if (from->m_nFlags & kIndexed) {
    to->m_pAttrIndex = from->m_pAttrIndex;
    to->m_nFlags |= kIndexed;
    to->m_pAttrIndex->cursor_pos = -1;
    from->m_nFlags &= ~kIndexed;
    from->m_pFirstAttr = nullptr;
  } else {
    to->m_pFirstAttr = from->m_pFirstAttr;
    from->m_pFirstAttr = nullptr;
  }
  for (IXMLDOMNode* a = *AttrHead(to); a; a = L(a).next) L(a).parent = to;
}

void Impl::AdoptParsed(IXMLDOMDocument* doc, IXMLDOMNode* holder) {
  ClearChildren(doc);
  MoveChildren(holder, doc);
}

// ---------------------------------------------------------------------------------------------
// Insertion with the checks a DOM makes.

void Impl::Insert(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref) {
  if (!IsContainer(parent)) Fail(E_FAIL, "A node of this kind cannot have children");
  if (ref && L(ref).parent != parent)
    Fail(E_INVALIDARG, "The reference node is not a child of this node");
  const DOMNodeType type = Type(child);
  if (type == NODE_ATTRIBUTE || type == NODE_DOCUMENT)
    Fail(E_FAIL, std::string("A node of kind ") + TypeStringOf(type) + " cannot be a child");
  if (type == NODE_DOCUMENT_FRAGMENT) {
    if (child == parent) Fail(E_FAIL, "A fragment cannot be inserted into itself");
    Materialize(child);
    while (IXMLDOMNode* c = PeekFirstChild(child)) Insert(parent, c, ref);
    return;
  }
  if (child == ref) return;
  if (child == parent || PeekFirstChild(child) != nullptr) {
    for (const IXMLDOMNode* a = parent; a; a = L(a).parent)
      if (a == child) Fail(E_FAIL, "A node cannot be inserted into itself or its own descendant");
  }
  if (Type(parent) == NODE_DOCUMENT) {
    if (type == NODE_TEXT || type == NODE_CDATA_SECTION)
      Fail(E_FAIL, "Text cannot stand at the top level of a document");
    if (type == NODE_ELEMENT) {
      for (IXMLDOMNode* c = PeekFirstChild(parent); c; c = L(c).next)
        if (Type(c) == NODE_ELEMENT && c != child)
          Fail(E_FAIL, "A document can have only one root element");
    }
  }
  Materialize(parent);
  Unlink(child);
  Link(parent, child, ref);
  // A temporary element put back into the shared fragment is parked there again.
  if (type == NODE_ELEMENT && parent == t_shared_fragment && IsPrivateName(Name(child)))
    MarkTemporary(child);
}

namespace {
// Wider than this, a lookup that walked the attributes builds the index: building costs about
// what the walk did, and below it a walk is as fast as hashing the name.
constexpr std::size_t kIndexWidth = 32;
}  // namespace

void Impl::BuildAttrIndex(const IXMLDOMElement* e) noexcept {
  auto* m = const_cast<ElementNode*>(Elem(e));
  if (m->m_nFlags & kIndexed) return;
  auto* index = new (std::nothrow) AttrIndex;
  if (!index) return;
  try {
    for (IXMLDOMNode* a = m->m_pFirstAttr; a; a = L(a).next) {
      if (!index->by_name.emplace(static_cast<const Attr*>(a)->name->qname(), a).second) {
        delete index;  // see LinkPrivate
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    delete index;
    return;
  }
  index->first = m->m_pFirstAttr;
  m->m_pAttrIndex = index;
  m->m_nFlags |= kIndexed;
}

void Impl::DropAttrIndex(IXMLDOMElement* e) noexcept {
  AttrIndex* index = IndexOf(e);
  if (!index) return;
  e->m_nFlags &= ~kIndexed;
  Elem(e)->m_pFirstAttr = index->first;
  delete index;
}

IXMLDOMNode* Impl::FindAttr(const IXMLDOMElement* e, std::string_view qname) {
  if (const AttrIndex* index = IndexOf(e)) {
    const auto it = index->by_name.find(qname);
    return it == index->by_name.end() ? nullptr : it->second;
  }
  std::size_t walked = 0;
  IXMLDOMNode* a = Elem(e)->m_pFirstAttr;
  for (; a; a = L(a).next, ++walked)
    if (static_cast<const Attr*>(a)->name->qname() == qname) break;
  if (walked > kIndexWidth) BuildAttrIndex(e);
  return a;
}

bool Impl::LookupPrefix(const IXMLDOMNode* n, std::string_view prefix, std::string_view* uri) {
  if (prefix == "xml") {
    *uri = kXmlNamespace;
    return true;
  }
  for (; n && Type(n) == NODE_ELEMENT; n = L(n).parent) {
    const ElementNode* e = Elem(n);
    if (e->m_pName->prefix() == prefix && !e->m_pName->uri().empty()) {
      *uri = e->m_pName->uri();
      return true;
    }
    if (IndexOf(e)) {
      // Declarations have names of their own: "xmlns:p", or "xmlns" for the default.
      const IXMLDOMNode* a =
          FindAttr(e, prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix));
      std::string_view declared;
      if (a && DeclaredPrefix(static_cast<const Attr*>(a)->name, &declared) && declared == prefix) {
        *uri = Str(a);
        return true;
      }
      continue;
    }
    for (const IXMLDOMNode* a = e->m_pFirstAttr; a; a = L(a).next) {
      std::string_view declared;
      if (DeclaredPrefix(static_cast<const Attr*>(a)->name, &declared) && declared == prefix) {
        *uri = Str(a);
        return true;
      }
    }
  }
  return false;
}

namespace {

// The checks of createNode for an element or attribute name, then the name (for a name the
// program names in its code, key).
const QName* ValidatedName(int type, std::string_view raw_uri, std::string_view qname,
                           bool key = false) {
  const std::string uri = ToUtf8(raw_uri);
  if (uri.find('\0') != std::string::npos)
    Fail(E_INVALIDARG, "A namespace URI cannot hold a NUL character");
  CheckQNameOf(qname);
  const std::string_view prefix = PrefixOf(qname);
  std::string_view ns = uri;
  if (type == NODE_ATTRIBUTE && (qname == "xmlns" || prefix == "xmlns")) {
    if (!uri.empty() && uri != kXmlnsNamespace)
      Fail(E_INVALIDARG, "Namespace declarations belong to " + std::string(kXmlnsNamespace));
    ns = kXmlnsNamespace;
  } else if (prefix == "xmlns") {
    Fail(E_INVALIDARG, "The prefix xmlns is reserved for namespace declarations");
  } else if (prefix == "xml" && ns != kXmlNamespace) {
    Fail(E_INVALIDARG, "The prefix xml is bound to " + std::string(kXmlNamespace));
  } else if (!prefix.empty() && ns.empty()) {
    Fail(E_INVALIDARG, "The prefixed name '" + std::string(qname) + "' needs a namespace URI");
  } else if (type == NODE_ATTRIBUTE && prefix.empty() && !ns.empty()) {
    Fail(E_INVALIDARG, "An attribute in a namespace needs a prefix: '" + std::string(qname) + "'");
  }
  return key ? InternKeyName(ns, qname) : InternName(ns, qname);
}

// Names this thread has checked, each with a reference of its own and spare ones, taken in
// batches and handed out one by one, so that most hits change no shared count. A name is found
// again only when its namespace URI and qualified name are byte for byte those given, and the
// checks depend on nothing else, so a hit gives what checking again would. Each hash picks a
// set of a few ways, the last hit first, so that the names of a vocabulary, used in turn, do not
// push each other out.
struct NameCache {
  static constexpr std::size_t kSets = 256;
  static constexpr std::size_t kWays = 4;
  static constexpr std::uint32_t kBatch = 64;
  struct Way {
    const QName* name = nullptr;
    int type = 0;
    std::uint32_t spare = 0;
  };
  Way sets[kSets][kWays];
  ~NameCache() {
    for (auto& set : sets)
      for (const Way& way : set)
        if (way.name) ReleaseNames(way.name, way.spare + 1);
  }
};

// Names made while the thread's objects are destroyed (after the cache) are simply not remembered.
struct NameCachePolicy {
  static NameCache* Make() noexcept { return new (std::nothrow) NameCache; }
  static void HandOver(NameCache* cache) noexcept { delete cache; }
};
using ThreadNameCaches = PerThread<NameCache, NameCachePolicy>;

// Up to eight bytes of s from at, as a word that tells apart strings of one size: names are
// hashed and compared a word at a time.
std::uint64_t WordAt(std::string_view s, std::size_t at) noexcept {
  const char* p = s.data() + at;
  const std::size_t n = s.size() - at;
  if (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return head | static_cast<std::uint64_t>(tail) << 32;
  }
  if (!n) return 0;
  const auto byte = [p](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
  };
  return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
}

// Whether a and b, of one size, hold the same bytes.
inline bool SameBytes(std::string_view a, std::string_view b) noexcept {
  if (a.size() > 16) return a == b;
  if (a.size() < 8) return WordAt(a, 0) == WordAt(b, 0);
  const std::size_t last = a.size() - 8;
  return WordAt(a, 0) == WordAt(b, 0) && WordAt(a, last) == WordAt(b, last);
}

std::size_t SetOf(int type, std::string_view uri, std::string_view qname) noexcept {
  // The qualified name's first, middle and last eight bytes, its size, the namespace URI's size
  // and last byte: what tells the names of one document apart, without a walk over them.
  std::uint64_t h = static_cast<std::uint64_t>(type) ^ (uri.size() << 8) ^ (qname.size() << 24);
  if (!uri.empty()) h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(uri.back())) << 40;
  if (!qname.empty()) {
    const std::size_t last = qname.size() < 8 ? 0 : qname.size() - 8;
    h = (h ^ WordAt(qname, 0)) * 0x9E3779B97F4A7C15ull;
    h = (h ^ WordAt(qname, last / 2)) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ WordAt(qname, last)) * 0x9E3779B97F4A7C15ull;
  }
  return static_cast<std::size_t>(h >> 56) % NameCache::kSets;
}

// Whether way holds the name of that type, namespace URI and qualified name.
inline bool Holds(const NameCache::Way& way, int type, std::string_view uri,
                  std::string_view qname) noexcept {
  const QName* name = way.name;
  return name && way.type == type && name->qname().size() == qname.size() &&
         name->uri().size() == uri.size() && SameBytes(name->qname(), qname) &&
         SameBytes(name->uri(), uri);
}

// A name not found in the cache: checked, and remembered first in its set, the last way's name
// let go.
__attribute__((noinline)) const QName* CheckAndRemember(NameCache::Way* set, int type,
                                                        std::string_view uri,
                                                        std::string_view qname) {
  const QName* name = ValidatedName(type, uri, qname);
  // A namespace URI that had to be mended is never found again as given; it is not kept.
  if (name->uri() == uri) {
    NameCache::Way& last = set[NameCache::kWays - 1];
    if (last.name) ReleaseNames(last.name, last.spare + 1);
    RetainName(name);
    std::copy_backward(set, set + NameCache::kWays - 1, set + NameCache::kWays);
    set[0] = {name, type, 0};
  }
  return name;
}

}  // namespace

const QName* CheckedName(int type, std::string_view uri, std::string_view qname) {
  NameCache* cache = ThreadNameCaches::Get();
  if (!cache) return ValidatedName(type, uri, qname);
  NameCache::Way* set = cache->sets[SetOf(type, uri, qname)];
  std::size_t at = 0;
  while (!Holds(set[at], type, uri, qname))
    if (++at == NameCache::kWays) return CheckAndRemember(set, type, uri, qname);
  if (at) std::swap(set[0], set[at]);
  NameCache::Way& way = set[0];
  if (way.spare) {
    --way.spare;
  } else {
    RetainNames(way.name, NameCache::kBatch);
    way.spare = NameCache::kBatch - 1;
  }
  return way.name;
}

const QName* CheckedKeyName(int type, std::string_view uri, std::string_view qname) {
  return ValidatedName(type, uri, qname, true);
}

}  // namespace dom

using dom::Impl;

// ---------------------------------------------------------------------------------------------
// IXMLDOMNode

void IXMLDOMNode::FreeUnowned() noexcept {
  if (IXMLDOMNode* parent = Impl::Parent(this)) {
    // A temporary element (impl.h). Another thread's fragment is that thread's to change.
    if (parent != dom::t_shared_fragment) {
      m_nFlags &= ~dom::kTemporary;
      return;
    }
    Impl::Unlink(this);
  }
  Impl::Destroy(this);
}

CString IXMLDOMNode::nodeTypeString() const { return dom::TypeStringOf(nodeType()); }

namespace dom {

std::string_view NodeNameView(const IXMLDOMNode* n) noexcept {
  if (const QName* name = Impl::Name(n)) return name->qname();
  switch (Impl::Type(n)) {
    case NODE_TEXT:
      return "#text";
    case NODE_CDATA_SECTION:
      return "#cdata-section";
    case NODE_COMMENT:
      return "#comment";
    case NODE_DOCUMENT:
      return "#document";
    case NODE_DOCUMENT_FRAGMENT:
      return "#document-fragment";
    default:
      return {};
  }
}

std::string_view NamespaceView(const IXMLDOMNode* n) noexcept {
  const QName* name = Impl::Name(n);
  return name ? name->uri() : std::string_view();
}

}  // namespace dom

CString IXMLDOMNode::nodeName() const { return CString(dom::NodeNameView(this)); }

CString IXMLDOMNode::baseName() const {
  const dom::QName* name = Impl::Name(this);
  return name ? CString(name->local()) : nodeName();
}

CString IXMLDOMNode::prefix() const {
  const dom::QName* name = Impl::Name(this);
  return name ? CString(name->prefix()) : CString();
}

CString IXMLDOMNode::namespaceURI() const {
  const dom::QName* name = Impl::Name(this);
  return name ? CString(name->uri()) : CString();
}

CString IXMLDOMNode::text() const {
  if (!Impl::IsContainer(this) || Impl::HasEmbeddedText(this)) return CString(Impl::Str(this));
  CString out(Impl::Lead(this));
  const IXMLDOMNode* n = Impl::PeekFirstChild(this);
  while (n) {
    const DOMNodeType t = n->nodeType();
    if (t == NODE_TEXT || t == NODE_CDATA_SECTION || Impl::HasEmbeddedText(n)) {
      out += Impl::Str(n);
    } else if (const IXMLDOMNode* c = Impl::PeekFirstChild(n)) {
      out += Impl::Lead(n);
      n = c;
      continue;
    }
    // n and whatever it held are done; so are the parents it ends.
    for (;;) {
      out += Impl::After(n);
      if (Impl::Next(n)) {
        n = Impl::Next(n);
        break;
      }
      n = Impl::Parent(n);
      if (n == this) {
        n = nullptr;
        break;
      }
    }
  }
  return out;
}

void IXMLDOMNode::setText(const CString& sText) {
  const std::string text = dom::ToUtf8(sText);
  switch (nodeType()) {
    case NODE_DOCUMENT:
      dom::Fail(E_FAIL, "The text of a document cannot be set");
    case NODE_ELEMENT:
      Impl::ClearChildren(this);
      Impl::SetEmbedded(Impl::AsElement(this), text);
      dom::NoteChildrenReset(this);
      return;
    case NODE_DOCUMENT_FRAGMENT: {
      Impl::ClearChildren(this);
      if (!text.empty()) Impl::Link(this, Impl::NewCharData(NODE_TEXT, text), nullptr);
      return;
    }
    default:
      Impl::SetStr(this, text);
      return;
  }
}

IXMLDOMNodePtr IXMLDOMNode::parentNode() const {
  if (nodeType() == NODE_ATTRIBUTE) return IXMLDOMNodePtr();
  return IXMLDOMNodePtr(Impl::Parent(this));
}

IXMLDOMNodePtr IXMLDOMNode::firstChild() const { return IXMLDOMNodePtr(Impl::FirstChild(this)); }

IXMLDOMNodePtr IXMLDOMNode::lastChild() const { return IXMLDOMNodePtr(Impl::LastChild(this)); }

IXMLDOMNodePtr IXMLDOMNode::nextSibling() const {
  if (nodeType() == NODE_ATTRIBUTE) return IXMLDOMNodePtr();
  if (IXMLDOMNode* parent = Impl::Parent(this)) Impl::Unfold(parent);
  return IXMLDOMNodePtr(Impl::Next(this));
}

IXMLDOMNodePtr IXMLDOMNode::previousSibling() const {
  return IXMLDOMNodePtr(Impl::PrevSibling(this));
}

bool IXMLDOMNode::hasChildNodes() const {
  return Impl::HasEmbeddedText(this) || Impl::PackedOf(this) ||
         Impl::PeekFirstChild(this) != nullptr;
}

IXMLDOMNamedNodeMapPtr IXMLDOMNode::attributes() const {
  if (nodeType() != NODE_ELEMENT) return IXMLDOMNamedNodeMapPtr();
  return IXMLDOMNamedNodeMapPtr(
      Impl::NewNamedNodeMap(Impl::AsElement(const_cast<IXMLDOMNode*>(this))));
}

IXMLDOMNodePtr IXMLDOMNode::appendChild(const IXMLDOMNodePtr& spNewChild) {
  return insertBefore(spNewChild, IXMLDOMNodePtr());
}

IXMLDOMNodePtr IXMLDOMNode::insertBefore(const IXMLDOMNodePtr& spNewChild,
                                         const IXMLDOMNodePtr& spRefChild) {
  IXMLDOMNode* child = spNewChild.operator->();
  Impl::Insert(this, child, spRefChild.GetInterfacePtr());
  return spNewChild;
}

IXMLDOMNodePtr IXMLDOMNode::replaceChild(const IXMLDOMNodePtr& spNewChild,
                                         const IXMLDOMNodePtr& spOldChild) {
  IXMLDOMNode* child = spNewChild.operator->();
  IXMLDOMNode* old = spOldChild.operator->();
  if (Impl::Parent(old) != this || old->nodeType() == NODE_ATTRIBUTE)
    dom::Fail(E_INVALIDARG, "The node to replace is not a child of this node");
  if (child == old) return spOldChild;
  Impl::Insert(this, child, old);
  Impl::Unlink(old);
  return spOldChild;
}

IXMLDOMNodePtr IXMLDOMNode::removeChild(const IXMLDOMNodePtr& spChild) {
  IXMLDOMNode* child = spChild.operator->();
  if (Impl::Parent(child) != this || child->nodeType() == NODE_ATTRIBUTE)
    dom::Fail(E_INVALIDARG, "The node to remove is not a child of this node");
  Impl::Unlink(child);
  return spChild;
}

// ---------------------------------------------------------------------------------------------
// IXMLDOMElement

IXMLDOMElement* IXMLDOMElement::From(IXMLDOMNode* p) noexcept {
  return p && p->nodeType() == NODE_ELEMENT ? static_cast<IXMLDOMElement*>(p) : nullptr;
}

void IXMLDOMElement::setAttribute(const CString& sName, const CString& sValue) {
  dom::CheckQNameOf(sName);
  const std::string value = dom::ToUtf8(sValue);
  if (IXMLDOMNode* existing = Impl::FindAttr(this, sName)) {
    Impl::SetStr(existing, value);
    return;
  }
  const std::string_view prefix = dom::PrefixOf(sName);
  std::string_view uri;
  if (sName == "xmlns" || prefix == "xmlns") {
    uri = dom::kXmlnsNamespace;
  } else if (!prefix.empty() && !Impl::LookupPrefix(this, prefix, &uri)) {
    uri = std::string_view();
  }
  Impl::Link(this, Impl::NewAttr(dom::InternName(uri, sName), value), nullptr);
}

IXMLDOMNodePtr IXMLDOMElement::getAttributeNode(const CString& sName) const {
  return IXMLDOMNodePtr(Impl::FindAttr(this, sName));
}

CString IXMLDOMElement::getAttribute(const CString& sName) const {
  const IXMLDOMNode* a = Impl::FindAttr(this, sName);
  return a ? CString(Impl::Str(a)) : CString();
}

void IXMLDOMElement::removeAttribute(const CString& sName) {
  if (IXMLDOMNode* a = Impl::FindAttr(this, sName)) {
    Impl::Unlink(a);
    Impl::DestroyIfUnowned(a);
  }
}

// ---------------------------------------------------------------------------------------------
// IXMLDOMDocumentFragment, IXMLDOMDocument

IXMLDOMDocumentFragment* IXMLDOMDocumentFragment::From(IXMLDOMNode* p) noexcept {
  return p && p->nodeType() == NODE_DOCUMENT_FRAGMENT ? static_cast<IXMLDOMDocumentFragment*>(p)
                                                      : nullptr;
}

IXMLDOMDocument* IXMLDOMDocument::From(IXMLDOMNode* p) noexcept {
  return p && p->nodeType() == NODE_DOCUMENT ? static_cast<IXMLDOMDocument*>(p) : nullptr;
}

IXMLDOMDocumentPtr CreateXMLDOMDocument() noexcept {
  try {
    return IXMLDOMDocumentPtr(Impl::NewDocument());
  } catch (...) {
    return IXMLDOMDocumentPtr();
  }
}

bool IXMLDOMDocument::async() const noexcept { return Impl::State(this)->async; }
void IXMLDOMDocument::setAsync(bool bAsync) noexcept { Impl::State(this)->async = bAsync; }
bool IXMLDOMDocument::validateOnParse() const noexcept { return Impl::State(this)->validate; }
void IXMLDOMDocument::setValidateOnParse(bool bValidate) noexcept {
  Impl::State(this)->validate = bValidate;
}

IXMLDOMParseErrorPtr IXMLDOMDocument::parseError() const { return Impl::State(this)->error; }

IXMLDOMDocumentFragmentPtr IXMLDOMDocument::createDocumentFragment() {
  return IXMLDOMDocumentFragmentPtr(Impl::NewFragment());
}

IXMLDOMElementPtr IXMLDOMDocument::createElement(const CString& sName) {
  return IXMLDOMElementPtr(createNode(NODE_ELEMENT, sName, CString()));
}

IXMLDOMNodePtr IXMLDOMDocument::createNode(int nType, const CString& sName,
                                           const CString& sNamespaceURI) {
  switch (nType) {
    case NODE_ELEMENT:
      return IXMLDOMNodePtr(Impl::NewElement(dom::CheckedName(nType, sNamespaceURI, sName)));
    case NODE_ATTRIBUTE:
      return IXMLDOMNodePtr(
          Impl::NewAttr(dom::CheckedName(nType, sNamespaceURI, sName), std::string_view()));
    default:
      if (sNamespaceURI.find('\0') != CString::npos)
        dom::Fail(E_INVALIDARG, "A namespace URI cannot hold a NUL character");
      if (nType == NODE_TEXT)
        return IXMLDOMNodePtr(Impl::NewCharData(NODE_TEXT, std::string_view()));
      dom::Fail(E_INVALIDARG, "createNode does not make nodes of type " + std::to_string(nType));
  }
}

IXMLDOMNodePtr IXMLDOMDocument::createProcessingInstruction(const CString& sTarget,
                                                            const CString& sData) {
  if (!dom::IsXmlName(sTarget) || sTarget.find(':') != CString::npos)
    dom::Fail(E_INVALIDARG, "'" + sTarget + "' is not a valid processing instruction target");
  const std::string data = dom::ToUtf8(sData);
  if (data.find("?>") != std::string::npos)
    dom::Fail(E_INVALIDARG, "The data of a processing instruction cannot hold '?>'");
  return IXMLDOMNodePtr(Impl::NewProcInstr(dom::InternName({}, sTarget), data));
}

IXMLDOMElementPtr IXMLDOMDocument::documentElement() const {
  for (IXMLDOMNode* c = Impl::RawFirstChild(this); c; c = Impl::Next(c))
    if (c->nodeType() == NODE_ELEMENT) return IXMLDOMElementPtr(Impl::AsElement(c));
  return IXMLDOMElementPtr();
}

// ---------------------------------------------------------------------------------------------
// IXMLDOMNamedNodeMap, IXMLDOMParseError

namespace {
IXMLDOMElement* OwnerOf(const IXMLDOMNamedNodeMap* map) {
  return static_cast<const dom::AttrMap*>(map)->owner;
}
}  // namespace

unsigned long IXMLDOMNamedNodeMap::AddRef() noexcept {
  return ++static_cast<dom::AttrMap*>(this)->refs;
}

unsigned long IXMLDOMNamedNodeMap::Release() noexcept {
  auto* map = static_cast<dom::AttrMap*>(this);
  const unsigned long left = --map->refs;
  if (left == 0) delete map;
  return left;
}

long IXMLDOMNamedNodeMap::length() const {
  if (const dom::AttrIndex* index = Impl::IndexOf(OwnerOf(this)))
    return static_cast<long>(index->by_name.size());
  long n = 0;
  for (IXMLDOMNode* a = Impl::FirstAttr(OwnerOf(this)); a; a = Impl::Next(a)) ++n;
  return n;
}

IXMLDOMNodePtr IXMLDOMNamedNodeMap::item(long nIndex) const {
  if (nIndex < 0) return IXMLDOMNodePtr();
  dom::AttrIndex* index = Impl::IndexOf(OwnerOf(this));
  IXMLDOMNode* a = Impl::FirstAttr(OwnerOf(this));
  long at = 0;
  if (index && index->cursor_pos >= 0 && index->cursor_pos <= nIndex) {
    a = index->cursor;
    at = index->cursor_pos;
  }
  for (; a && at < nIndex; ++at) a = Impl::Next(a);
  if (index && a) {
    index->cursor_pos = at;
    index->cursor = a;
  }
  return IXMLDOMNodePtr(a);
}

IXMLDOMNodePtr IXMLDOMNamedNodeMap::getNamedItem(const CString& sName) const {
  return IXMLDOMNodePtr(Impl::FindAttr(OwnerOf(this), sName));
}

IXMLDOMNodePtr IXMLDOMNamedNodeMap::getQualifiedItem(const CString& sBaseName,
                                                     const CString& sNamespaceURI) const {
  for (IXMLDOMNode* a = Impl::FirstAttr(OwnerOf(this)); a; a = Impl::Next(a)) {
    const dom::QName* name = Impl::Name(a);
    if (name->local() == sBaseName && name->uri() == sNamespaceURI) return IXMLDOMNodePtr(a);
  }
  return IXMLDOMNodePtr();
}

IXMLDOMNodePtr IXMLDOMNamedNodeMap::setNamedItem(const IXMLDOMNodePtr& spAttribute) {
  dom::PutAttribute(OwnerOf(this), spAttribute.operator->());
  return spAttribute;
}

IXMLDOMNodePtr IXMLDOMNamedNodeMap::removeNamedItem(const CString& sName) {
  return dom::TakeAttribute(OwnerOf(this), sName);
}

namespace {
const dom::ParseErrorData* DataOf(const IXMLDOMParseError* error) {
  return static_cast<const dom::ParseErrorData*>(error);
}
}  // namespace

unsigned long IXMLDOMParseError::AddRef() noexcept {
  return ++static_cast<dom::ParseErrorData*>(this)->refs;
}

unsigned long IXMLDOMParseError::Release() noexcept {
  auto* error = static_cast<dom::ParseErrorData*>(this);
  const unsigned long left = --error->refs;
  if (left == 0) delete error;
  return left;
}

long IXMLDOMParseError::errorCode() const noexcept { return DataOf(this)->code; }
const CString& IXMLDOMParseError::reason() const noexcept { return DataOf(this)->reason; }
long IXMLDOMParseError::line() const noexcept { return DataOf(this)->line; }
long IXMLDOMParseError::linepos() const noexcept { return DataOf(this)->linepos; }

}  // namespace nexloS
