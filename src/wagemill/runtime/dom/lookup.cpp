// Child lookup. Hosts read children by index in loops (every member of a batch, and inside each
// member its own children), so a container remembers, for a few (namespace, name) pairs, the
// matching children it has found so far among its own children: its entries, reached from the
// container itself and freed with its list. A host that reads from any number of documents, or
// of parents in one document, in turn finds each parent's knowledge where it left it, and what
// the entries take goes with the tree. Nothing is shared between containers or threads: the rule
// that one thread at a time uses a document covers its entries too.
//
// What the entries of a container hold, whenever no tree primitive is under way:
// - found is, in document order, every child that counts for the entry among the children
//   before next; next is the first child not yet examined, null once the walk reached the end.
// - cursor is where the last lookup answered (or an edit left it). It is a hint only: it may be
//   past the end, and a node is taken to be found[i] only once compared with it.
// - An edit of the list keeps an entry only where it knows the changed child's place among the
//   matches: at the end of a finished walk, just before next, from one before the cursor to two
//   after it, or at the last match found (so an edit at the index just looked up costs O(1), and
//   edits at rising indices move found's gap a step each); anywhere else the entry is dropped.
//   A list replaced by other means (new text, a new order, its content handed to another
//   element) drops them all, and so does freeing the container.
// - A container keeps at most kEntries entries, of distinct keys, the one used last first; one
//   that keeps its children packed or as embedded text keeps none.
// - found's buffer is at most four times its matches, plus a little (see LookupMatches): what
//   a document's entries take stays in proportion to its lists, also as they shrink.
// Lookups that a short walk answers remember nothing: a record whose fields are each read once
// keeps no entries, and a loop still costs a bounded walk per step until its entry is made.
// Besides the lookups' entries (NameIs), the failure paths keep entries that count elements of
// one qualified name in any namespace, as their positions among siblings are written.
// CheckLookupsOf checks all of this against the list, for the tree checker.
#include "wagemill/runtime/dom/lookup.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {

namespace {

// More keys than this read in turn from one list walk again; an entry is a block of a few
// pointers and its key, beside a list long enough to need one.
constexpr std::size_t kEntries = 8;
// The smallest gap; also the slack of the bounds on a buffer's size.
constexpr std::size_t kMinGap = 16;

// Children examined by this thread's lookups, for LookupSteps.
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t t_steps = 0;

}  // namespace

// The matches found so far, with a gap where the last insertions and removals were: one next to
// the previous one moves only the entries between them, so edits at rising indices cost O(1)
// each however long the list. Entry i is at m_buf[i] below the gap, m_buf[i + gap size] above.
// The gap holds at most the matches plus 2 * kMinGap slots, and the buffer's capacity is at most
// four times the matches plus 4 * kMinGap: a removal that would leave more closes the gap, and
// gives the buffer back when that is not enough.
class LookupMatches {
 public:
  std::size_t size() const { return m_buf.size() - Gap(); }
  bool empty() const { return size() == 0; }
  IXMLDOMNode* operator[](std::size_t i) const { return m_buf[i < m_gap_begin ? i : i + Gap()]; }
  IXMLDOMNode* back() const { return (*this)[size() - 1]; }
  // When the gap reaches the end of m_buf, the entries end where it begins: push_back fills it,
  // pop_back widens it, so that edits and lookups that go on from there keep it.
  void push_back(IXMLDOMNode* n) {
    if (m_gap_end == m_buf.size() && m_gap_begin < m_gap_end)
      m_buf[m_gap_begin++] = n;
    else
      m_buf.push_back(n);
  }
  // The removals return false when the buffer should have been given back and could not.
  bool pop_back() {
    if (m_gap_end == m_buf.size())
      --m_gap_begin;
    else
      m_buf.pop_back();
    return Fit();
  }
  void insert(std::size_t i, IXMLDOMNode* n) {
    if (m_gap_begin == m_gap_end) {
      // A new gap, a fraction of the list: filling it costs as many moves as it has slots.
      const std::size_t gap = std::max<std::size_t>(kMinGap, size() / 8);
      m_buf.insert(m_buf.begin() + static_cast<std::ptrdiff_t>(i), gap, nullptr);
      m_gap_begin = i;
      m_gap_end = i + gap;
    } else {
      MoveGap(i);
    }
    m_buf[m_gap_begin++] = n;
  }
  bool erase(std::size_t i) {
    if (m_gap_begin == m_gap_end)
      m_gap_begin = m_gap_end = i;
    else
      MoveGap(i);
    ++m_gap_end;
    return Fit();
  }
  // What is wrong with the buffer, or null.
  const char* Broken() const {
    if (m_gap_begin > m_gap_end || m_gap_end > m_buf.size())
      return "the gap lies outside the buffer";
    if (Gap() > size() + 2 * kMinGap) return "a gap wider than the matches";
    if (m_buf.capacity() > 4 * size() + 4 * kMinGap) return "a buffer far larger than the matches";
    return nullptr;
  }

 private:
  std::size_t Gap() const { return m_gap_end - m_gap_begin; }
  // Makes entry i the first above the gap.
  void MoveGap(std::size_t i) {
    const auto at = [this](std::size_t k) {
      return m_buf.begin() + static_cast<std::ptrdiff_t>(k);
    };
    if (i < m_gap_begin) {
      std::move_backward(at(i), at(m_gap_begin), at(m_gap_end));
      m_gap_end -= m_gap_begin - i;
      m_gap_begin = i;
    } else if (i > m_gap_begin) {
      std::move(at(m_gap_end), at(m_gap_end + (i - m_gap_begin)), at(m_gap_begin));
      m_gap_end += i - m_gap_begin;
      m_gap_begin = i;
    }
  }
  // Keeps the bounds after a removal. Closing the gap costs a move per match above it, made
  // only once the gap has grown past the matches, so removals stay O(1) each on average.
  bool Fit() {
    if (Gap() > size() + 2 * kMinGap) {
      m_buf.erase(m_buf.begin() + static_cast<std::ptrdiff_t>(m_gap_begin),
                  m_buf.begin() + static_cast<std::ptrdiff_t>(m_gap_end));
      m_gap_begin = m_gap_end = 0;
    }
    if (m_buf.capacity() <= 4 * size() + 4 * kMinGap) return true;
    try {
      std::vector<IXMLDOMNode*>(m_buf).swap(m_buf);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  std::vector<IXMLDOMNode*> m_buf;
  std::size_t m_gap_begin = 0, m_gap_end = 0;
};

// One block, the key's text just after the entry, so that a lookup reads one place of memory
// to know the entry is its own and where to go on: a host reading many lists in turn finds few
// of them in the cache.
struct LookupEntry {
  ChildName key;                // its text follows the entry
  bool any_ns = false;          // counts the elements named key.name in any namespace; else NameIs
  LookupEntry* more = nullptr;  // the container's other entries, each used before the next
  IXMLDOMNode* next = nullptr;  // the first child not yet examined; null at the end
  std::size_t cursor = 0;       // where the last lookup answered: a hint
  LookupMatches found;          // the first found.size() matching children
};

namespace {

// Whether q is key's name: by address when both have ids, else by text.
__attribute__((always_inline)) inline bool NameMatches(const QName* q,
                                                       const ChildName& key) noexcept {
  if (key.interned) {
    if (q == key.interned) return true;
    if (q->id) return false;
  }
  return NameText(q, key.ns, key.name);
}

// NameIs, kept in line: the walks compare every child they pass.
__attribute__((always_inline)) inline bool Named(const IXMLDOMNode* n,
                                                 const ChildName& key) noexcept {
  // Elements first, without going through the kinds of node that have no name of their own.
  if (Impl::Type(n) == NODE_ELEMENT) return NameMatches(Impl::Name(n), key);
  if (const QName* q = Impl::Name(n)) return NameMatches(q, key);
  return key.ns.empty() && NodeNameView(n) == key.name;
}

bool Counts(const LookupEntry& e, const IXMLDOMNode* c) noexcept {
  if (!e.any_ns) return Named(c, e.key);
  return Impl::Type(c) == NODE_ELEMENT && Impl::Name(c)->qname() == e.key.name;
}

bool IsKey(const LookupEntry& e, bool any_ns, const ChildName& key) {
  if (e.any_ns != any_ns) return false;
  // Two names with ids are one name only when they are one object.
  if (e.key.interned && key.interned) return e.key.interned == key.interned;
  return e.key.name == key.name && e.key.ns == key.ns;
}

constexpr std::size_t kNowhere = SIZE_MAX;

// Where n stands among e's matches when that is from one before the cursor to two after, or last.
std::size_t NearCursor(const LookupEntry& e, const IXMLDOMNode* n) noexcept {
  const std::size_t size = e.found.size();
  for (const std::size_t i : {e.cursor, e.cursor + 1, e.cursor - 1, e.cursor + 2, size - 1})
    if (i < size && e.found[i] == n) return i;
  return kNowhere;
}

// The first child that could match, or null when none can. Text kept in the element (its only
// text, embedded, or layout text between its children) is turned into nodes only for the one
// name those nodes match.
IXMLDOMNode* FirstCandidate(IXMLDOMNode* parent, const ChildName& key) {
  if (key.ns.empty() && key.name == "#text") return Impl::FirstChild(parent);
  return Impl::HasEmbeddedText(parent) ? nullptr : Impl::PeekFirstChild(parent);
}

// A walk from first that stops at the want-th match; returns the number of matches seen and
// the last of them.
std::size_t Walk(IXMLDOMNode* first, const ChildName& key, std::size_t want, IXMLDOMNode** last) {
  std::size_t seen = 0;
  std::uint64_t steps = 0;
  for (IXMLDOMNode* c = first; c && seen < want; c = Impl::Next(c)) {
    ++steps;
    if (!Named(c, key)) continue;
    ++seen;
    *last = c;
  }
  t_steps += steps;
  return seen;
}

// Answers within this many children take a walk rather than an entry: a walk costs less than
// finding or making one, and is bounded, so reading in a loop stays linear. Counts and later
// matches are what loops ask for again and again; a first match is what reading a record's
// fields asks for, once each, so it is walked further before anything is remembered.
constexpr std::size_t kShortList = 8;
constexpr std::size_t kNearFirst = 32;

std::size_t WalkLimit(std::size_t want) { return want == 1 ? kNearFirst : kShortList; }

// A walk of at most WalkLimit(want) children: true, with the number of matches up to want and
// the last of them, when it found the want-th match or the list ended; false when it gave up.
bool ShortWalk(IXMLDOMNode* first, const ChildName& key, std::size_t want, std::size_t* seen,
               IXMLDOMNode** last) {
  const std::size_t limit = WalkLimit(want);
  std::size_t walked = 0, matched = 0;
  IXMLDOMNode* c = first;
  for (; c && matched < want && walked < limit; c = Impl::Next(c)) {
    ++walked;
    if (!Named(c, key)) continue;
    ++matched;
    *last = c;
  }
  t_steps += walked;
  *seen = matched;
  return matched == want || !c;
}

// The entry for the key among those head leads to, made the first of them; null when none is.
LookupEntry* Find(LookupEntry** head, bool any_ns, const ChildName& key) {
  for (LookupEntry** at = &(*head)->more; *at; at = &(*at)->more) {
    LookupEntry* e = *at;
    if (!IsKey(*e, any_ns, key)) continue;
    *at = e->more;
    e->more = *head;
    *head = e;
    return e;
  }
  return nullptr;
}

// parent's entry for the key, made the first of its entries; null when it has none. A loop asks
// for the same list many times in a row: the entry used last is tried first, in line.
inline LookupEntry* Remembered(IXMLDOMNode* parent, bool any_ns, const ChildName& key) {
  LookupEntry** head = Impl::Lookups(parent);
  if (!head || !*head) return nullptr;
  if (IsKey(**head, any_ns, key)) return *head;
  return Find(head, any_ns, key);
}

void Free(LookupEntry* e) noexcept {
  e->~LookupEntry();
  ::operator delete(e);
}

// Frees a chain of entries.
void FreeAll(LookupEntry* e) noexcept {
  while (e) Free(std::exchange(e, e->more));
}

// A new entry for the key, first among parent's (which has none for it), its walk to start at
// first; it takes the place of the one used longest ago when parent has kEntries. Null when the
// list cannot be remembered (the node has no list, memory is short).
LookupEntry* NewEntry(IXMLDOMNode* parent, IXMLDOMNode* first, bool any_ns, const ChildName& key) {
  LookupEntry** head = Impl::Lookups(parent);
  if (!head) return nullptr;
  const std::string_view ns = key.ns, name = key.name;
  void* block = ::operator new(sizeof(LookupEntry) + ns.size() + name.size(), std::nothrow);
  if (!block) return nullptr;
  auto* e = new (block) LookupEntry;
  char* text = reinterpret_cast<char*>(e + 1);
  std::copy(ns.begin(), ns.end(), text);
  std::copy(name.begin(), name.end(), text + ns.size());
  e->key.ns = {text, ns.size()};
  e->key.name = {text + ns.size(), name.size()};
  e->key.interned = key.interned;
  e->any_ns = any_ns;
  e->next = first;
  LookupEntry** at = head;
  std::size_t count = 0;
  for (; *at && (*at)->more; at = &(*at)->more) ++count;
  if (*at && count + 1 == kEntries) Free(std::exchange(*at, nullptr));  // used longest ago
  e->more = *head;
  *head = e;
  return e;
}

// Walks on until e holds want matches, or until it holds until, or the list ends; false when
// memory ran short, e still sound.
bool Extend(LookupEntry& e, std::size_t want, const IXMLDOMNode* until = nullptr) noexcept {
  IXMLDOMNode* c = e.next;
  std::uint64_t steps = 0;
  bool fits = true;
  try {
    while (c && e.found.size() < want) {
      ++steps;
      IXMLDOMNode* examined = c;
      if (!Counts(e, examined)) {
        c = Impl::Next(examined);
        continue;
      }
      e.found.push_back(examined);
      c = Impl::Next(examined);
      if (examined == until) break;
    }
  } catch (const std::bad_alloc&) {
    fits = false;  // c, not pushed, is the next to examine
  }
  e.next = c;
  t_steps += steps;
  return fits;
}

// Where n, a child that counts for e, stands among e's matches; the walk goes on as far as n if
// it has yet to reach it. kNowhere when memory runs short.
std::size_t Locate(LookupEntry& e, const IXMLDOMNode* n) noexcept {
  std::size_t at = NearCursor(e, n);
  if (at != kNowhere) return at;
  if (e.next) {
    if (!Extend(e, SIZE_MAX, n)) return kNowhere;
    if (!e.found.empty() && e.found.back() == n) return e.found.size() - 1;
  }
  // Found long before the last question: looked for outwards from there.
  const std::size_t size = e.found.size();
  const std::size_t from = std::min(e.cursor, size);
  for (std::size_t d = 0; from + d < size || d < from; ++d) {
    ++t_steps;
    if (from + d < size && e.found[from + d] == n) return from + d;
    if (d < from && e.found[from - d - 1] == n) return from - d - 1;
  }
  return kNowhere;
}

// What an entry says that the list it describes must show (see the top of this file).
std::string BrokenEntry(const IXMLDOMNode* container, const LookupEntry& e) {
  const std::string what = std::string("the remembered ") + (e.any_ns ? "siblings" : "matches") +
                           " of {" + std::string(e.key.ns) + "}" + std::string(e.key.name) + ": ";
  if (e.key.interned && !NameText(e.key.interned, e.key.ns, e.key.name))
    return what + "an interned name of other text";
  if (const char* broken = e.found.Broken()) return what + broken;
  std::size_t k = 0;
  bool reached = !e.next;
  for (const IXMLDOMNode* c = Impl::RawFirstChild(container); c; c = Impl::Next(c)) {
    if (c == e.next) {
      reached = true;
      break;
    }
    if (!Counts(e, c)) continue;
    if (k == e.found.size()) return what + "a match before the next child is not among them";
    if (e.found[k] != c)
      return what + "match " + std::to_string(k) + " is not the child that matches so";
    ++k;
  }
  if (!reached) return what + "the next child to examine is not a child";
  if (k != e.found.size()) return what + "more than the children before the next one hold";
  return {};
}

}  // namespace

std::string CheckLookupsOf(IXMLDOMNode* container) {
  LookupEntry** head = Impl::Lookups(container);
  if (!head || !*head) return {};
  if (Impl::HasEmbeddedText(container) || Impl::PackedOf(container))
    return "remembered matches of children kept as text or packed";
  std::size_t count = 0;
  for (const LookupEntry* e = *head; e; e = e->more) {
    // Counted first, so that a chain that loops is reported rather than walked forever.
    if (++count > kEntries) return "more remembered lists than a container keeps";
    for (const LookupEntry* before = *head; before != e; before = before->more)
      if (IsKey(*before, e->any_ns, e->key)) return "two remembered lists of one key";
    std::string broken = BrokenEntry(container, *e);
    if (!broken.empty()) return broken;
  }
  return {};
}

IXMLDOMNode* FirstChildAsKept(IXMLDOMNode* container) { return Impl::PeekFirstChild(container); }
IXMLDOMNode* NextAsKept(const IXMLDOMNode* n) noexcept { return Impl::Next(n); }
IXMLDOMNode* ParentOf(const IXMLDOMNode* n) noexcept { return Impl::Parent(n); }

ChildName ChildNameOf(std::string_view ns, std::string_view name) noexcept {
  return {ns, name, FindNameWithId(ns, name)};
}

const QName* ElementName(const IXMLDOMNode* element) noexcept { return Impl::Name(element); }

bool NameIs(const IXMLDOMNode* n, const ChildName& key) noexcept { return Named(n, key); }

bool NameIs(const IXMLDOMNode* n, std::string_view ns, std::string_view name) noexcept {
  return Named(n, {ns, name, nullptr});
}

namespace {

// Packed leaves are elements, so no lookup of a text node's name finds one; only the layout text
// that stands between them could, and that takes nodes.
const Packed* PackedFor(const IXMLDOMNode* parent, const ChildName& key) {
  const Packed* block = Impl::PackedOf(parent);
  return block && !(key.ns.empty() && key.name == "#text") ? block : nullptr;
}

// The matches among the leaves, up to want; *last is the value of the last one seen.
std::size_t ScanPacked(const Packed* block, const ChildName& key, std::size_t want,
                       std::string_view* last) noexcept {
  std::size_t seen = 0;
  for (PackedCursor leaf(block); leaf.More() && seen < want; leaf.Next()) {
    if (NameMatches(leaf.Name(), key)) {
      ++seen;
      *last = leaf.Value();
    }
  }
  return seen;
}

// The matches of (ns, name) among parent's children from first, up to want (SIZE_MAX: all),
// with the last of them: from parent's entry, from a short walk, from a new entry, or, when
// memory is short, from a walk. A lookup by index (at_index) leaves the cursor at its answer.
std::size_t Matches(IXMLDOMNode* parent, IXMLDOMNode* first, const ChildName& key, std::size_t want,
                    bool at_index, IXMLDOMNode** last) {
  LookupEntry* e = Remembered(parent, false, key);
  if (!e) {
    std::size_t seen = 0;
    if (ShortWalk(first, key, want, &seen, last)) return seen;
    e = NewEntry(parent, first, false, key);
  }
  if (!e || !Extend(*e, want)) return Walk(first, key, want, last);
  const std::size_t seen = std::min(e->found.size(), want);
  if (seen) {
    *last = e->found[seen - 1];
    if (at_index) e->cursor = seen - 1;
  }
  return seen;
}

}  // namespace

bool FindPackedText(const IXMLDOMNode* parent, const ChildName& key, int index,
                    PackedText* found) noexcept {
  const Packed* block = PackedFor(parent, key);
  if (!block || index < 0) return false;
  std::string_view last;
  const std::size_t want = static_cast<std::size_t>(index) + 1;
  const std::size_t seen = ScanPacked(block, key, want, &last);
  if (seen == want) {
    *found = {ChildFound::kFound, last};
  } else {
    *found = {seen ? ChildFound::kTooFew : ChildFound::kNoneMatches, {}};
  }
  return true;
}

int CountMatchingChildren(IXMLDOMNode* parent, const ChildName& key) {
  if (const Packed* block = PackedFor(parent, key)) {
    std::string_view last;
    return static_cast<int>(ScanPacked(block, key, SIZE_MAX, &last));
  }
  IXMLDOMNode* first = FirstCandidate(parent, key);
  if (!first) return 0;
  IXMLDOMNode* last = nullptr;
  return static_cast<int>(Matches(parent, first, key, SIZE_MAX, false, &last));
}

bool HasMatchingChild(IXMLDOMNode* parent, const ChildName& key) {
  if (const Packed* block = PackedFor(parent, key)) {
    std::string_view last;
    return ScanPacked(block, key, 1, &last) != 0;
  }
  IXMLDOMNode* first = FirstCandidate(parent, key);
  if (!first) return false;
  IXMLDOMNode* last = nullptr;
  return Matches(parent, first, key, 1, false, &last) != 0;
}

MatchingChild FindMatchingChild(IXMLDOMNode* parent, const ChildName& key, int index) {
  IXMLDOMNode* first = FirstCandidate(parent, key);
  if (!first) return {ChildFound::kNoneMatches, nullptr};
  // A negative index matches no position; all that is left to tell is whether any child matches.
  const std::size_t want = index < 0 ? 1 : static_cast<std::size_t>(index) + 1;
  IXMLDOMNode* last = nullptr;
  const std::size_t seen = Matches(parent, first, key, want, true, &last);
  if (index >= 0 && seen == want) return {ChildFound::kFound, last};
  return {seen ? ChildFound::kTooFew : ChildFound::kNoneMatches, nullptr};
}

// ---------------------------------------------------------------------------------------------
// What tree changes tell the lookups. Attribute lists are not child lists.

namespace {

// Whether e still holds once child was linked before ref (null: at the end), having made it so.
bool KeptAfterLink(LookupEntry& e, IXMLDOMNode* child, IXMLDOMNode* ref) noexcept {
  if (!Counts(e, child)) return true;  // the matches are unchanged
  if (e.next && !ref) return true;     // the walk has yet to reach it
  if (e.next && ref == e.next) {
    e.next = child;  // the first child not yet examined
    return true;
  }
  try {
    if (!ref) {
      e.found.push_back(child);
      return true;
    }
    // Just before a match the walk has found: it takes that match's index.
    const std::size_t at = NearCursor(e, ref);
    if (at == kNowhere) return false;  // its position among the matches is not known here
    e.found.insert(at, child);
    e.cursor = at + 1;  // still the match the cursor named
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Whether e still holds once child, linked now, is taken out, having made it so.
bool KeptAfterUnlink(LookupEntry& e, IXMLDOMNode* child) noexcept {
  if (e.next == child) {
    e.next = Impl::Next(child);  // not examined yet, so not among the matches found
    return true;
  }
  if (!Counts(e, child)) return true;  // the matches are unchanged
  const std::size_t at = NearCursor(e, child);
  if (at == kNowhere) return false;  // found earlier, or yet to be reached: not known here
  if (at + 1 == e.found.size()) return e.found.pop_back();
  e.cursor = at;  // the match that follows; after a replacement the new child is just before
  return e.found.erase(at);
}

// Keeps the entries of parent's list for which kept says so, and frees the others.
template <class F>
void KeepEntries(IXMLDOMNode* parent, F kept) noexcept {
  LookupEntry** at = Impl::Lookups(parent);
  if (!at) return;
  while (LookupEntry* e = *at) {
    if (kept(*e)) {
      at = &e->more;
    } else {
      *at = e->more;
      Free(e);
    }
  }
}

}  // namespace

void NoteLinked(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref) noexcept {
  if (Impl::Type(child) == NODE_ATTRIBUTE) return;
  KeepEntries(parent, [&](LookupEntry& e) { return KeptAfterLink(e, child, ref); });
}

void NoteUnlinking(IXMLDOMNode* parent, IXMLDOMNode* child) noexcept {
  if (Impl::Type(child) == NODE_ATTRIBUTE) return;
  KeepEntries(parent, [&](LookupEntry& e) { return KeptAfterUnlink(e, child); });
}

void NoteChildrenReset(IXMLDOMNode* parent) noexcept {
  if (LookupEntry** head = Impl::Lookups(parent)) FreeAll(std::exchange(*head, nullptr));
}

SameNamedSiblings ElementsNamedAlike(IXMLDOMNode* element) {
  IXMLDOMNode* parent = Impl::Parent(element);
  if (!parent || Impl::Type(element) != NODE_ELEMENT) return {0, false};
  const std::string_view name = Impl::Name(element)->qname();
  // The parent holds element, so it keeps no embedded text, and its layout text (folded or not)
  // never counts: the walks below leave it as it is.
  IXMLDOMNode* first = Impl::PeekFirstChild(parent);
  const ChildName key{{}, name, nullptr};
  LookupEntry* e = Remembered(parent, true, key);
  if (!e) {
    // As far as a first match is walked: done once element is passed and another of its name
    // seen (or one before it), or the list ends.
    SameNamedSiblings out{0, false};
    bool passed = false;
    std::size_t walked = 0;
    IXMLDOMNode* c = first;
    for (; c && walked < kNearFirst && !(passed && out.others); c = Impl::Next(c), ++walked) {
      if (c == element) {
        passed = true;
      } else if (Impl::Type(c) == NODE_ELEMENT && Impl::Name(c)->qname() == name) {
        out.before += !passed;
        out.others = true;
      }
    }
    t_steps += walked;
    if (passed && (out.others || !c)) return out;
    e = NewEntry(parent, first, true, key);
  }
  if (e) {
    const std::size_t at = Locate(*e, element);
    // Whether another follows is known once the walk has gone one match further.
    if (at != kNowhere && (at > 0 || Extend(*e, at + 2))) {
      e->cursor = at;
      return {at, at > 0 || e->found.size() > at + 1};
    }
  }
  SameNamedSiblings out{0, false};
  bool passed = false;
  std::uint64_t steps = 0;
  for (IXMLDOMNode* c = first; c; c = Impl::Next(c)) {
    ++steps;
    if (c == element) {
      passed = true;
    } else if (Impl::Type(c) == NODE_ELEMENT && Impl::Name(c)->qname() == name) {
      if (passed) {
        out.others = true;
        break;
      }
      ++out.before;
      out.others = true;
    }
  }
  t_steps += steps;
  return out;
}

IXMLDOMNode* FindAttribute(IXMLDOMNode* element, std::string_view ns, std::string_view local) {
  if (Impl::Type(element) != NODE_ELEMENT) throw _com_error(E_POINTER);
  for (IXMLDOMNode* a = Impl::FirstAttr(element); a; a = Impl::Next(a)) {
    const QName* name = Impl::Name(a);
    if (name->local() == local && name->uri() == ns) return a;
  }
  return nullptr;
}

}  // namespace dom

namespace internal {

std::uint64_t LookupSteps() noexcept { return dom::t_steps; }

}  // namespace internal
}  // namespace nexloS
