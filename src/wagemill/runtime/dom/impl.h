// Internals of the DOM: node storage, names, strings and the tree primitives that the public
// members, the parser and the serialiser share. Never installed.
#ifndef WAGEMILL_RUNTIME_DOM_IMPL_H_
#define WAGEMILL_RUNTIME_DOM_IMPL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/assert.h"
#include "wagemill/runtime/dom/limits.h"
#include "wagemill/runtime/dom/names.h"
#include "wagemill/runtime/dom/save.h"

namespace nexloS {

namespace dom {

// Attributes by qualified name, for an element that has many: lookups on it cost the same
// whatever its width. It holds the head of the element's attribute list, and is kept up to date
// by every change to that list. Narrow elements have none and pay nothing for it.
struct AttrIndex {
  IXMLDOMNode* first = nullptr;
  std::unordered_map<std::string_view, IXMLDOMNode*> by_name;  // keys are the names' own text
  // Where item() last was, so that a walk by position is not quadratic; reset on change.
  long cursor_pos = -1;
  IXMLDOMNode* cursor = nullptr;
};
struct DocState {
  bool async = true;
  bool validate = true;
  bool allow_owner_change = false;
  IXMLDOMParseErrorPtr error;
};

struct Packed;
struct LookupEntry;

// A node's one string: up to 8 bytes in place, else on the heap; its length is in the head's
// 16 bits (see nodes.cpp).
union StrSlot {
  char* heap;
  char inl[8];
};

// Node storage. Every node is one of the types below, each deriving from its public class and
// starting, right after the public head (dom.h), with its links. Invariant: the links of every
// kind of node are at kLinksAt, so that Impl::Parent, Next and Prev read them with one load
// whatever the node (checked below for each type, and by dom_storage_test.cpp).
struct Links {
  IXMLDOMNode* parent = nullptr;
  IXMLDOMNode* next = nullptr;
  // Siblings link backwards in a ring: the first child's prev is the last child.
  IXMLDOMNode* prev = nullptr;
};
inline constexpr std::size_t kLinksAt = sizeof(IXMLDOMNode);

struct ElementNode : IXMLDOMElement {
  Links links;
  const QName* m_pName = nullptr;
  // An element whose only child is text keeps that text here until a child is asked for; a
  // loaded element whose children are all short leaves keeps them in one block.
  union {
    IXMLDOMNode* m_pFirstChild = nullptr;
    StrSlot m_text;
    Packed* m_pPacked;
  };
  // The first attribute; on an element with many, an index that holds the list (nodes.cpp).
  union {
    IXMLDOMNode* m_pFirstAttr = nullptr;
    AttrIndex* m_pAttrIndex;
  };
  // What lookups remember of the child list (lookup.cpp), freed with it; null: nothing.
  LookupEntry* m_pLookups = nullptr;
  // Layout text a loaded element keeps in place of text nodes (nodes.cpp): the white space
  // after its start tag, and after this element among its siblings; 0: none.
  std::uint16_t m_nLead = 0;
  std::uint16_t m_nAfter = 0;
};
struct DocumentNode : IXMLDOMDocument {
  Links links;
  IXMLDOMNode* m_pFirstChild = nullptr;
  DocState* m_pState = nullptr;
  LookupEntry* m_pLookups = nullptr;  // as in ElementNode
};
struct FragmentNode : IXMLDOMDocumentFragment {
  Links links;
  IXMLDOMNode* m_pFirstChild = nullptr;
  LookupEntry* m_pLookups = nullptr;  // as in ElementNode
};
struct CharData : IXMLDOMNode {
  Links links;
  StrSlot value;
};
struct Attr : IXMLDOMNode {
  Links links;
  const QName* name = nullptr;
  StrSlot value;
};
struct ProcInstr : IXMLDOMNode {
  Links links;
  const QName* target = nullptr;
  StrSlot data;
};

// The node types derive from the public ones without virtual functions, so the compilers lay
// each out as its base's 8 bytes and then its own members; offsetof on them is what both
// compilers define for such types, whatever the standard leaves open.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ElementNode, links) == kLinksAt, "links at one offset for every kind");
static_assert(offsetof(DocumentNode, links) == kLinksAt, "links at one offset for every kind");
static_assert(offsetof(FragmentNode, links) == kLinksAt, "links at one offset for every kind");
static_assert(offsetof(CharData, links) == kLinksAt, "links at one offset for every kind");
static_assert(offsetof(Attr, links) == kLinksAt, "links at one offset for every kind");
static_assert(offsetof(ProcInstr, links) == kLinksAt, "links at one offset for every kind");
#pragma GCC diagnostic pop

// An element's attribute map: it holds a reference to the element while it lives.
struct AttrMap : IXMLDOMNamedNodeMap {
  explicit AttrMap(IXMLDOMElement* owner_element) noexcept : owner(owner_element) {
    owner->AddRef();
  }
  ~AttrMap() { owner->Release(); }
  AttrMap(const AttrMap&) = delete;
  AttrMap& operator=(const AttrMap&) = delete;
  unsigned long refs = 0;
  IXMLDOMElement* owner;
};
struct ParseErrorData : IXMLDOMParseError {
  unsigned long refs = 0;
  long code = 0;
  long line = 0;
  long linepos = 0;
  CString reason;
};

enum : std::uint8_t {
  kHeapStr = 1,      // the node's string slot points to a heap block
  kEmbedded = 2,     // an element keeps its only (text) child in m_text
  kIndexed = 4,      // an element's attributes are reached through m_pAttrIndex
  kFolded = 8,       // an element keeps layout text in m_nLead and its children's m_nAfter
  kPacked = 16,      // an element keeps its children in m_pPacked (see Packed)
  kOwned = 64,       // the node has a parent (set and cleared with it by Impl::SetParent)
  kTemporary = 128,  // a shared fragment, or a temporary element parked in one (below)
};

// The temporary elements of CDoc's shared fragment (one per thread, see SharedFragment in
// handles.h) are parked there until a transfer or a save places them, and nothing can reach
// one once nothing references it. Each leaves the fragment with its last reference, typed
// handle or plain, transferred or not, so that a host holding one across a transfer does not
// make its thread's fragment grow for as long as the shared document lives. Release calls
// FreeUnowned for an element flagged kTemporary although it has a parent, and FreeUnowned takes
// it out and frees it. Invariants (CheckTree checks them):
//  - kTemporary is on shared fragments (set when CDoc makes one, and kept) and on elements
//    with a private name (MakePrivateName) whose parent is a shared fragment, nowhere else. An
//    element gets it when it is linked into the thread's shared fragment (AppendPrivateElement,
//    Insert) and loses it wherever it leaves its parent (Unlink, Destroy detaching a referenced
//    child);
//  - an element flagged kTemporary is referenced: its last Release frees it or, on a thread
//    whose shared fragment it is not in, drops the flag and leaves it where it is, never
//    touching a list another thread may be changing (it then goes with that fragment);
//  - Unlink cannot fail for a child of a fragment (a fragment keeps no layout codes, and so does
//    a flagged child: only the parser writes them), so the noexcept Release may call it.

// The children of a loaded element that are all leaves (elements without attributes whose
// content is one text or nothing), kept in one block in place of nodes until a host asks for a
// child as a node; typed reads take their values from here. Invariants (CheckTree checks them):
//  - only an element holds one, flagged kPacked, never with kEmbedded; count is 1 to
//    kMaxPacked, and the values together take at most kMaxPackedText bytes;
//  - each leaf holds one reference to its element name; its value is what the element's
//    embedded text would be (empty: an empty element);
//  - the codes in after are layout codes, as the m_nAfter of the elements they stand for: set
//    only when the element is kFolded, and standing for what follows that leaf;
//  - nothing outside the element points at a leaf, and no lookup remembers a packed list: a
//    packed element is only ever made by the parser, before anyone sees the tree.
// Unpack turns the block into the nodes the parser would otherwise have made.
// The block is bytes, packed tight (a W2Batch member's two leaves take 36): the count in 16 bits,
// the names (pointers, unaligned), the sizes of the values and the layout codes (16 bits each),
// then the values back to back. Read it through PackedCursor, in order.
struct Packed {
  static std::size_t Bytes(std::size_t count, std::size_t text_size) {
    return 2 + count * (sizeof(const QName*) + 4) + text_size;
  }
  std::size_t count() const { return Get16(0); }
  const QName* name(std::size_t i) const {
    const QName* q;
    std::memcpy(&q, Base() + NameAt(i), sizeof q);
    return q;
  }
  std::uint16_t size(std::size_t i) const { return Get16(SizeAt(i)); }
  std::uint16_t after(std::size_t i) const { return Get16(AfterAt(i)); }
  const char* text() const { return reinterpret_cast<const char*>(Base() + AfterAt(count())); }
  std::size_t text_size() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count(); ++i) n += size(i);
    return n;
  }
  // For the parser, which fills a new block in order: the count first, then each leaf.
  void SetCount(std::size_t count) { Set16(0, static_cast<std::uint16_t>(count)); }
  void SetLeaf(std::size_t i, const QName* q, std::uint16_t size, std::uint16_t after) {
    std::memcpy(Base() + NameAt(i), &q, sizeof q);
    Set16(SizeAt(i), size);
    Set16(AfterAt(i), after);
  }
  void SetAfter(std::size_t i, std::uint16_t after) { Set16(AfterAt(i), after); }
  char* text() { return reinterpret_cast<char*>(Base() + AfterAt(count())); }

 private:
  std::size_t NameAt(std::size_t i) const { return 2 + i * sizeof(const QName*); }
  std::size_t SizeAt(std::size_t i) const { return NameAt(count()) + 2 * i; }
  std::size_t AfterAt(std::size_t i) const { return SizeAt(count()) + 2 * i; }
  const unsigned char* Base() const { return reinterpret_cast<const unsigned char*>(this); }
  unsigned char* Base() { return reinterpret_cast<unsigned char*>(this); }
  std::uint16_t Get16(std::size_t at) const {
    std::uint16_t v;
    std::memcpy(&v, Base() + at, 2);
    return v;
  }
  void Set16(std::size_t at, std::uint16_t v) { std::memcpy(Base() + at, &v, 2); }
};
// The leaves of a block in order, each with its value.
class PackedCursor {
 public:
  explicit PackedCursor(const Packed* block)
      : m_block(block), m_count(block->count()), m_text(block->text()) {}
  bool More() const { return m_index < m_count; }
  void Next() { m_text += m_block->size(m_index++); }
  std::size_t Index() const { return m_index; }
  const QName* Name() const { return m_block->name(m_index); }
  std::string_view Value() const { return {m_text, m_block->size(m_index)}; }
  std::uint16_t After() const { return m_block->after(m_index); }

 private:
  const Packed* m_block;
  std::size_t m_count;
  std::size_t m_index = 0;
  const char* m_text;
};
// More leaves than this, or more text than 16 bits address, and the parser makes nodes: lookups
// scan a block from its start, so it is kept short.
inline constexpr std::size_t kMaxPacked = 32;
// (below the length at which a string's own length moves out of its node, see nodes.cpp)
inline constexpr std::size_t kMaxPackedText = 0xfffe;
// The invariants of the folded layout (m_nLead, m_nAfter, kFolded) are written beside Unfold in
// nodes.cpp; every tree primitive here keeps them.

// Layout text: a line feed or nothing, then one run of spaces or of tabs, written in 16 bits
// (0 for text that has no such form). Loaded documents are mostly this text between elements;
// kept in the elements beside it, it costs no node until a host asks for the children.
std::uint16_t LayoutCode(std::string_view text) noexcept;
std::string_view LayoutText(std::uint16_t code) noexcept;
// Whether code is one that LayoutCode gives (not 0).
bool IsLayoutCode(std::uint16_t code) noexcept;

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Whether name is a namespace declaration ("xmlns" or "xmlns:p"); if so *prefix is the prefix
// it declares, empty for the default namespace.
inline bool DeclaredPrefix(const QName* name, std::string_view* prefix) {
  if (name->uri() != kXmlnsNamespace) return false;
  *prefix = name->prefix().empty() ? std::string_view() : name->local();
  return true;
}

// Text handed in by a host, made valid UTF-8 (bad sequences become U+FFFD).
std::string ToUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text) noexcept;
// Whether text holds only characters XML 1.0 can represent (text must be valid UTF-8); on
// failure *bad is the offending code point.
bool IsXmlText(std::string_view text, std::uint32_t* bad) noexcept;
bool IsXmlName(std::string_view name) noexcept;

// The writer's rules (writer.cpp), for what writes as it does without a tree (check/format.cpp).
[[noreturn]] void FailCharacter(std::uint32_t cp);
// A name or URI for a message: long ones are cut, at a character boundary.
std::string Shown(std::string_view s);
std::string Bytes(std::size_t n);
// Whether libxml2 takes uri as a namespace name.
bool ReadableUri(std::string_view uri);
// Why a declaration attribute named qname (with name_prefix) that binds prefix to uri cannot be
// written on an element: a reader would refuse it or read another binding; empty when it can.
std::string DeclarationRefusal(std::string_view qname, std::string_view name_prefix,
                               std::string_view prefix, std::string_view uri);
// The reference that stands for c in text, or in an attribute value; empty where c stands as it
// is.
std::string_view ReferenceFor(char c, bool in_attribute) noexcept;
bool IsQName(std::string_view name) noexcept;

[[noreturn]] void ThrowOutOfMemory();

// Tree changes to a container's child list, for the lookups of lookup.h: after child was linked
// before ref (null: at the end), before child is unlinked, and when the list is replaced by
// other means or goes with its container.
void NoteLinked(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref) noexcept;
void NoteUnlinking(IXMLDOMNode* parent, IXMLDOMNode* child) noexcept;
void NoteChildrenReset(IXMLDOMNode* parent) noexcept;

[[noreturn]] void Fail(HRESULT hr, const std::string& description);
const char* TypeStringOf(DOMNodeType t);
// The prefix of a qualified name, empty when it has none.
std::string_view PrefixOf(std::string_view qname);
// Raises _com_error E_INVALIDARG unless name is a qualified XML name.
void CheckQNameOf(std::string_view name);

std::string Serialise(const IXMLDOMNode* n);
std::string Transform(const IXMLDOMNode* node, const IXMLDOMNode* sheet);

// NodeNameView and NamespaceView are in lookup.h.

// Everything that touches the private parts of the public classes.
struct Impl {
  static_assert(kTemporary == IXMLDOMNode::kLeavesWithLastReference,
                "Release tests the flag that marks temporary elements");
  static_assert(kOwned == IXMLDOMNode::kOwnedByTree, "Release tests the flag that SetParent keeps");
  static_assert(sizeof(IXMLDOMNode) == 8 && sizeof(IXMLDOMElement) == 8 &&
                    sizeof(IXMLDOMDocument) == 8 && sizeof(IXMLDOMDocumentFragment) == 8,
                "the public classes are the head and nothing more");
  // Nodes live in pool slots; these construct and destroy them there.
  template <class T>
  static T* Make();
  template <class T>
  static void Unmake(T* p) noexcept;
  static DOMNodeType Type(const IXMLDOMNode* n) { return DOMNodeType(n->m_nType); }
  // The links every node has at kLinksAt (see Links).
  static Links& L(IXMLDOMNode* n) {
    return *std::launder(reinterpret_cast<Links*>(reinterpret_cast<char*>(n) + kLinksAt));
  }
  static const Links& L(const IXMLDOMNode* n) {
    return *std::launder(
        reinterpret_cast<const Links*>(reinterpret_cast<const char*>(n) + kLinksAt));
  }
  static IXMLDOMNode* Parent(const IXMLDOMNode* n) { return L(n).parent; }
  static IXMLDOMNode* Next(const IXMLDOMNode* n) { return L(n).next; }
  // The previous sibling in the ring: for the first child, the last one.
  static IXMLDOMNode* RingPrev(const IXMLDOMNode* n) { return L(n).prev; }
  // Sets n's parent and the head's flag that Release reads in its place.
  static void SetParent(IXMLDOMNode* n, IXMLDOMNode* parent) {
    L(n).parent = parent;
    n->m_nFlags = static_cast<std::uint8_t>(parent ? n->m_nFlags | kOwned : n->m_nFlags & ~kOwned);
  }
  static std::uint32_t Refs(const IXMLDOMNode* n) { return n->m_nRefs; }
  static std::uint8_t Flags(const IXMLDOMNode* n) { return n->m_nFlags; }
  // The head's 16 bits of the storage's own: the length of a node's string (see nodes.cpp).
  static std::uint16_t& SmallLen(IXMLDOMNode* n) { return n->m_nStorage; }
  static std::uint16_t SmallLen(const IXMLDOMNode* n) { return n->m_nStorage; }
  static bool IsContainer(const IXMLDOMNode* n) {
    auto t = Type(n);
    return t == NODE_ELEMENT || t == NODE_DOCUMENT || t == NODE_DOCUMENT_FRAGMENT;
  }
  static const QName* Name(const IXMLDOMNode* n);  // elements, attributes, PIs; else null
  static IXMLDOMElement* AsElement(IXMLDOMNode* n) { return static_cast<IXMLDOMElement*>(n); }
  static const IXMLDOMElement* AsElement(const IXMLDOMNode* n) {
    return static_cast<const IXMLDOMElement*>(n);
  }
  // The storage of a node known to be of that kind.
  static ElementNode* Elem(IXMLDOMNode* n) { return static_cast<ElementNode*>(n); }
  static const ElementNode* Elem(const IXMLDOMNode* n) {
    return static_cast<const ElementNode*>(n);
  }
  static DocumentNode* Doc(IXMLDOMNode* n) { return static_cast<DocumentNode*>(n); }
  static const DocumentNode* Doc(const IXMLDOMNode* n) {
    return static_cast<const DocumentNode*>(n);
  }
  static FragmentNode* Frag(IXMLDOMNode* n) { return static_cast<FragmentNode*>(n); }
  static const FragmentNode* Frag(const IXMLDOMNode* n) {
    return static_cast<const FragmentNode*>(n);
  }

  // Children. FirstChild turns embedded text into a node first; the Peek variants do not and
  // are for readers that handle embedded text themselves.
  static IXMLDOMNode* FirstChild(const IXMLDOMNode* n);
  static IXMLDOMNode* LastChild(const IXMLDOMNode* n);
  static IXMLDOMNode* PrevSibling(const IXMLDOMNode* n);
  static bool HasEmbeddedText(const IXMLDOMNode* n) { return n->m_nFlags & kEmbedded; }
  // Peek turns packed leaves into nodes (see Packed); RawFirstChild does not, and gives null
  // for an element that keeps its children packed or embedded.
  static IXMLDOMNode* PeekFirstChild(const IXMLDOMNode* n);
  static const Packed* PackedOf(const IXMLDOMNode* n) {
    return n->m_nFlags & kPacked ? Elem(n)->m_pPacked : nullptr;
  }
  static IXMLDOMNode* RawFirstChild(const IXMLDOMNode* n) {
    switch (Type(n)) {
      case NODE_ELEMENT:
        return n->m_nFlags & (kEmbedded | kPacked) ? nullptr : Elem(n)->m_pFirstChild;
      case NODE_DOCUMENT:
        return Doc(n)->m_pFirstChild;
      case NODE_DOCUMENT_FRAGMENT:
        return Frag(n)->m_pFirstChild;
      default:
        return nullptr;
    }
  }
  // For the parser: gives an element without children the block, adopting it.
  static void SetPacked(IXMLDOMElement* e, Packed* block) {
    WAGEMILL_ASSERT(!(e->m_nFlags & (kPacked | kEmbedded)) && !Elem(e)->m_pFirstChild);
    WAGEMILL_ASSERT(block && block->count() > 0 && block->count() <= kMaxPacked);
    Elem(e)->m_pPacked = block;
    e->m_nFlags |= kPacked;
  }
  // A block for count leaves and text_size bytes of values, its count set.
  static Packed* NewPacked(std::size_t count, std::size_t text_size);
  // Frees the block of an element that keeps one, releasing its names: the element is left
  // without children.
  static void DropPacked(IXMLDOMNode* n) noexcept;
  // Turns an element's packed leaves into nodes; nothing changes when memory runs out.
  static void Unpack(IXMLDOMNode* n);
  // For the writer, which writes a packed leaf through an element of its own that is in no
  // tree: that element takes the leaf's name and value for a time, without references or
  // copies. Lend with the element's own name and an empty value before it goes.
  static void Lend(IXMLDOMElement* e, const QName* name, std::string_view value) noexcept;
  // The head of the entries that lookups keep for a container's child list (see lookup.cpp);
  // null for other kinds.
  static LookupEntry** Lookups(IXMLDOMNode* n) {
    switch (Type(n)) {
      case NODE_ELEMENT:
        return &Elem(n)->m_pLookups;
      case NODE_DOCUMENT:
        return &Doc(n)->m_pLookups;
      case NODE_DOCUMENT_FRAGMENT:
        return &Frag(n)->m_pLookups;
      default:
        return nullptr;
    }
  }
  static IXMLDOMNode* FirstAttr(const IXMLDOMNode* n) {
    return Type(n) == NODE_ELEMENT ? *AttrHead(AsElement(n)) : nullptr;
  }
  static IXMLDOMNode** AttrHead(const IXMLDOMElement* e) {
    auto* m = const_cast<ElementNode*>(Elem(e));
    return m->m_nFlags & kIndexed ? &m->m_pAttrIndex->first : &m->m_pFirstAttr;
  }
  static AttrIndex* IndexOf(const IXMLDOMElement* e) {
    return e->m_nFlags & kIndexed ? Elem(e)->m_pAttrIndex : nullptr;
  }
  // Builds the index of a wide element's attributes, or drops it (the list stays as it was).
  // Either may leave the element without one: lookups then walk the list.
  static void BuildAttrIndex(const IXMLDOMElement* e) noexcept;
  static void DropAttrIndex(IXMLDOMElement* e) noexcept;

  // The node's one string: text data, attribute value, PI data, or an element's embedded text.
  static std::string_view Str(const IXMLDOMNode* n);
  static void SetStr(IXMLDOMNode* n, std::string_view s);
  static void FreeStr(IXMLDOMNode* n);
  static StrSlot& Slot(IXMLDOMNode* n);
  // What is wrong with n's string slot (see nodes.cpp), or null.
  static const char* BrokenStr(const IXMLDOMNode* n) noexcept;
  // The head of the list that n belongs to (its parent's children, or its owner's attributes).
  static IXMLDOMNode** HeadOf(IXMLDOMNode* n);
  static IXMLDOMNode** ChildHead(IXMLDOMNode* container);
  // Gives an element without children s as its embedded text (nothing when s is empty).
  static void SetEmbedded(IXMLDOMElement* e, std::string_view s);
  static void Materialize(IXMLDOMNode* n);
  // Turns the layout text a folded element keeps into text nodes, as they stood.
  static void Unfold(IXMLDOMNode* n);
  // Before child (an element keeping layout text after it) leaves its parent.
  static void KeepAfter(IXMLDOMNode* child);
  // The layout code that child's parent is left with once child, its only child, goes; 0 if
  // none or if more remains than one text (see nodes.cpp).
  static std::uint16_t LayoutLeftAlone(const IXMLDOMNode* child);
  // Forgets the layout text of a folded element whose children all go.
  static void DropLayout(IXMLDOMNode* n);
  static bool IsFolded(const IXMLDOMNode* n) { return n->m_nFlags & kFolded; }
  // For a shared fragment, and an element with a private name just linked into the thread's
  // (see kTemporary).
  static void MarkTemporary(IXMLDOMNode* n) {
    WAGEMILL_ASSERT(Type(n) == NODE_DOCUMENT_FRAGMENT
                        ? !Parent(n)
                        : Type(n) == NODE_ELEMENT && IsPrivateName(Name(n)) && Parent(n) &&
                              Type(Parent(n)) == NODE_DOCUMENT_FRAGMENT);
    n->m_nFlags |= kTemporary;
  }
  // The layout text kept after n among its siblings, or before n's first child.
  static std::string_view After(const IXMLDOMNode* n) {
    return Type(n) == NODE_ELEMENT ? LayoutText(Elem(n)->m_nAfter) : std::string_view();
  }
  static std::string_view Lead(const IXMLDOMNode* n) {
    return Type(n) == NODE_ELEMENT ? LayoutText(Elem(n)->m_nLead) : std::string_view();
  }
  // For the parser: keeps code as layout text before e's first child or after its last child.
  static void FoldLead(IXMLDOMElement* e, std::uint16_t code) {
    WAGEMILL_ASSERT(!HasEmbeddedText(e) && IsLayoutCode(code));
    Elem(e)->m_nLead = code;
    e->m_nFlags |= kFolded;
  }
  static void SetFolded(IXMLDOMElement* e) {
    WAGEMILL_ASSERT(!HasEmbeddedText(e));
    e->m_nFlags |= kFolded;
  }
  static void SetAfter(IXMLDOMElement* e, std::uint16_t code) {
    WAGEMILL_ASSERT(!code || IsLayoutCode(code));
    Elem(e)->m_nAfter = code;
  }
  static bool FoldAfterLast(IXMLDOMElement* e, std::uint16_t code) {
    WAGEMILL_ASSERT(IsLayoutCode(code) && !(e->m_nFlags & kPacked));
    IXMLDOMNode* first = HasEmbeddedText(e) ? nullptr : Elem(e)->m_pFirstChild;
    IXMLDOMNode* last = first ? RingPrev(first) : nullptr;
    if (!last || Type(last) != NODE_ELEMENT || Elem(last)->m_nAfter) return false;
    WAGEMILL_ASSERT(Parent(last) == e);
    Elem(last)->m_nAfter = code;
    e->m_nFlags |= kFolded;
    return true;
  }

  // Puts the element children of container parent in the stable order of rank(element, context)
  // (0 to nRanks - 1); every other node goes with the element after it, and those after the
  // last element stay last. Layout text kept as codes goes with the nodes as the text nodes it
  // stands for would. Linear in the children and nRanks; nothing changes when they are in order
  // already. Returns whether anything moved. std::bad_alloc leaves the list as it was.
  using RankFn = int (*)(const IXMLDOMNode* element, const void* context);
  static bool OrderChildren(IXMLDOMNode* parent, RankFn rank, const void* context, int nRanks);

  // Gives an element another name, adopting the reference; the old one is released.
  static void Rename(IXMLDOMElement* e, const QName* adopted_name) noexcept;

  // Creation with trusted (already checked) strings; the results carry no reference yet.
  static IXMLDOMDocument* NewDocument();
  static IXMLDOMDocumentFragment* NewFragment();
  static IXMLDOMElement* NewElement(const QName* adopted_name);
  static Attr* NewAttr(const QName* adopted_name, std::string_view value);
  static CharData* NewCharData(DOMNodeType type, std::string_view value);
  static ProcInstr* NewProcInstr(const QName* adopted_target, std::string_view data);

  // Links child (detached) into parent before ref (null: at the end). No checks.
  static void Link(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref);
  // Link for trees nobody else can see yet (the parser's): lookups are not told.
  static void LinkPrivate(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref);
  // Takes child out of its parent's list (or attribute list). No checks, no destruction.
  static void Unlink(IXMLDOMNode* child);
  // Frees a node that nothing references any more and that is in no tree.
  static void DestroyIfUnowned(IXMLDOMNode* n);
  static void Destroy(IXMLDOMNode* root);
  // Releases every child of a container (they are destroyed unless referenced).
  static void ClearChildren(IXMLDOMNode* n);
  // Moves all children of from to the end of to (both containers, to may be empty).
  static void MoveChildren(IXMLDOMNode* from, IXMLDOMNode* to);
  // Moves every child and then every attribute of element from to element to, which has
  // neither, keeping their order: what removing and appending them one by one would leave.
  static void MoveContent(IXMLDOMElement* from, IXMLDOMElement* to) noexcept;

  static void Insert(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref);
  static IXMLDOMNode* FindAttr(const IXMLDOMElement* e, std::string_view qname);
  // The namespace bound to prefix at element e (walking up), or null when unbound.
  static bool LookupPrefix(const IXMLDOMNode* e, std::string_view prefix, std::string_view* uri);

  static DocState* State(const IXMLDOMDocument* d) { return Doc(d)->m_pState; }
  // The first broken invariant of the tree that holds n, described; empty when all hold.
  // Changes nothing (see check.cpp).
  static std::string CheckTree(const IXMLDOMNode* n);

  static IXMLDOMParseError* NewParseError();
  static void SetParseError(IXMLDOMParseError* e, long code, long line, long col,
                            std::string reason);
  static IXMLDOMNamedNodeMap* NewNamedNodeMap(IXMLDOMElement* owner);
  // Replaces the children of doc with those of holder (a fragment built by the parser).
  static void AdoptParsed(IXMLDOMDocument* doc, IXMLDOMNode* holder);
};

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_IMPL_H_
