// Child lookup. Hosts read children by index in loops (every member of a batch, and inside each
// member its own children), so each thread remembers, for a few (parent, namespace, name)
// triples, the matching children it has found so far. A container's child stamp says which
// state of its list that knowledge describes: it is 0 until a lookup remembers the list, and
// every change sets it to 0 or to a fresh value. Stamps never repeat in the process, so a
// remembered entry never matches a list that changed on another thread, nor a new node that
// took a freed parent's memory (new nodes start at 0).
//
// What an entry holds, true whenever its stamp is the parent's:
// - found is, in document order, every child that counts for the entry among the children
//   before next; next is the first child not yet examined, null once the walk reached the end.
// - cursor is where the last lookup answered (or an edit left it). It is a hint only: it may be
//   past the end, and a node is taken to be found[i] only once compared with it.
// - An edit of the list keeps the entry only where it knows the changed child's place among the
//   matches: at the end of a finished walk, just before next, from one before the cursor to two
//   after it, or at the last match found (so an edit at the index just looked up costs O(1), and
//   edits at rising indices move found's gap a step each); anywhere else the entry is dropped.
// Besides the lookups' entries (NameIs), the failure paths keep entries that count elements of
// one qualified name in any namespace, as their positions among siblings are written.
// CheckLookupsOf checks what an entry holds against the list, for the tree checker.
#include "wagemill/runtime/dom/lookup.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/per_thread.h"

namespace nexloS {
namespace dom {
namespace {

constexpr int kEntries = 16;
// Above this, an entry reused for another list gives its memory back.
constexpr std::size_t kKeptCapacity = 4096;

// The matches found so far, with a gap where the last insertions and removals were: one next to
// the previous one moves only the entries between them, so edits at rising indices cost O(1)
// each however long the list. Entry i is at m_buf[i] below the gap, m_buf[i + gap size] above.
class Matches {
 public:
  std::size_t size() const { return m_buf.size() - (m_gap_end - m_gap_begin); }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return m_buf.capacity(); }
  IXMLDOMNode* operator[](std::size_t i) const {
    return m_buf[i < m_gap_begin ? i : i + (m_gap_end - m_gap_begin)];
  }
  IXMLDOMNode* back() const { return (*this)[size() - 1]; }
  // When the gap reaches the end of m_buf, the entries end where it begins: push_back fills it,
  // pop_back widens it, so that edits and lookups that go on from there keep it.
  void push_back(IXMLDOMNode* n) {
    if (m_gap_end == m_buf.size() && m_gap_begin < m_gap_end)
      m_buf[m_gap_begin++] = n;
    else
      m_buf.push_back(n);
  }
  void pop_back() {
    if (m_gap_end == m_buf.size())
      --m_gap_begin;
    else
      m_buf.pop_back();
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
  void erase(std::size_t i) {
    if (m_gap_begin == m_gap_end)
      m_gap_begin = m_gap_end = i;
    else
      MoveGap(i);
    ++m_gap_end;
  }
  void clear() {
    m_buf.clear();
    m_gap_begin = m_gap_end = 0;
  }
  void release() {
    std::vector<IXMLDOMNode*>().swap(m_buf);
    m_gap_begin = m_gap_end = 0;
  }
  // The gap lies within the buffer.
  bool Sound() const { return m_gap_begin <= m_gap_end && m_gap_end <= m_buf.size(); }

 private:
  static constexpr std::size_t kMinGap = 16;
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
  std::vector<IXMLDOMNode*> m_buf;
  std::size_t m_gap_begin = 0, m_gap_end = 0;
};

struct Entry {
  IXMLDOMNode* parent = nullptr;  // null: unused
  std::uint64_t stamp = 0;
  bool any_ns = false;  // counts the elements named name in any namespace; else NameIs
  std::string ns, name;
  Matches found;                // the first found.size() matching children
  IXMLDOMNode* next = nullptr;  // the first child not yet examined; null at the end
  std::size_t cursor = 0;       // where the last lookup answered: a hint
  std::uint64_t walked = 0;     // children examined: the cost of finding them again
  std::uint64_t used = 0;
};

bool Counts(const Entry& e, const IXMLDOMNode* c) noexcept {
  if (!e.any_ns) return NameIs(c, e.ns, e.name);
  return Impl::Type(c) == NODE_ELEMENT && Impl::Name(c)->qname() == e.name;
}

constexpr std::size_t kNowhere = SIZE_MAX;

// Where n stands among e's matches when that is from one before the cursor to two after, or last.
std::size_t NearCursor(const Entry& e, const IXMLDOMNode* n) noexcept {
  const std::size_t size = e.found.size();
  for (const std::size_t i : {e.cursor, e.cursor + 1, e.cursor - 1, e.cursor + 2, size - 1})
    if (i < size && e.found[i] == n) return i;
  return kNowhere;
}

struct Cache {
  Entry entries[kEntries];
  std::uint64_t tick = 0;
  Entry* last = nullptr;  // the entry EntryFor returned last
};

// Reached through a pointer so that the library's static TLS stays small; tree changes made
// while the thread's objects are destroyed find the cache gone.
struct CachePolicy {
  static Cache* Make() noexcept { return new (std::nothrow) Cache; }
  static void HandOver(Cache* cache) noexcept { delete cache; }
};
using ThreadCaches = PerThread<Cache, CachePolicy>;

// Null once the thread's objects are being destroyed, or when memory is short.
Cache* ThreadCache() noexcept { return ThreadCaches::Get(); }

// Threads take stamps in blocks of 2^32, so that no two threads, live or ended, share one.
std::atomic<std::uint64_t> g_next_block{1};
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t t_next_stamp = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t t_stamp_end = 0;

std::uint64_t NewStamp() noexcept {
  if (t_next_stamp == t_stamp_end) {
    t_next_stamp = g_next_block.fetch_add(1, std::memory_order_relaxed) << 32;
    t_stamp_end = t_next_stamp + (std::uint64_t{1} << 32);
  }
  return t_next_stamp++;
}

// The first child that could match, or null when none can. Text kept in the element (its only
// text, embedded, or layout text between its children) is turned into nodes only for the one
// name those nodes match.
IXMLDOMNode* FirstCandidate(IXMLDOMNode* parent, std::string_view ns, std::string_view name) {
  if (ns.empty() && name == "#text") return Impl::FirstChild(parent);
  return Impl::HasEmbeddedText(parent) ? nullptr : Impl::PeekFirstChild(parent);
}

// A walk from first that stops at the want-th match; returns the number of matches seen and
// the last of them.
std::size_t Walk(IXMLDOMNode* first, std::string_view ns, std::string_view name, std::size_t want,
                 IXMLDOMNode** last) {
  std::size_t seen = 0;
  for (IXMLDOMNode* c = first; c && seen < want; c = Impl::Next(c)) {
    if (!NameIs(c, ns, name)) continue;
    ++seen;
    *last = c;
  }
  return seen;
}

// Victims are chosen by what they would cost to find again, discounted by how long ago they
// were used: an outer loop's parent survives the many short lookups of its children.
Entry& Victim(Cache& cache) {
  Entry* best = nullptr;
  double best_score = 0;
  for (Entry& e : cache.entries) {
    if (!e.parent) return e;
    const double score =
        static_cast<double>(e.walked + 1) / static_cast<double>(cache.tick - e.used + 1);
    if (!best || score < best_score) {
      best = &e;
      best_score = score;
    }
  }
  return *best;
}

// What this thread knows about the matches of (ns, name) among parent's children; null when
// the list cannot be remembered (the node has no list, the thread is ending, memory is short).
Entry* EntryFor(IXMLDOMNode* parent, IXMLDOMNode* first, bool any_ns, std::string_view ns,
                std::string_view name) {
  std::uint64_t* stamp = Impl::ChildStamp(parent);
  Cache* cache_or_null = stamp ? ThreadCache() : nullptr;
  if (!cache_or_null) return nullptr;
  Cache& cache = *cache_or_null;
  ++cache.tick;
  if (*stamp) {
    // A loop asks for the same list many times in a row: the last entry found is tried first.
    const auto matches = [&](const Entry& e) {
      return e.parent == parent && e.stamp == *stamp && e.any_ns == any_ns && e.name == name &&
             e.ns == ns;
    };
    if (cache.last && matches(*cache.last)) {
      cache.last->used = cache.tick;
      return cache.last;
    }
    for (Entry& e : cache.entries) {
      if (matches(e)) {
        e.used = cache.tick;
        cache.last = &e;
        return &e;
      }
    }
  }
  Entry& e = Victim(cache);
  cache.last = &e;
  e.parent = nullptr;
  try {
    e.ns.assign(ns);
    e.name.assign(name);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (e.found.capacity() > kKeptCapacity)
    e.found.release();
  else
    e.found.clear();
  if (!*stamp) *stamp = NewStamp();
  e.parent = parent;
  e.stamp = *stamp;
  e.any_ns = any_ns;
  e.next = first;
  e.cursor = 0;
  e.walked = 0;
  e.used = cache.tick;
  return &e;
}

// Walks on until e holds want matches, or until it holds until, or the list ends; false (and e
// forgotten) when memory runs short.
bool Extend(Entry& e, std::size_t want, const IXMLDOMNode* until = nullptr) noexcept {
  IXMLDOMNode* c = e.next;
  std::uint64_t walked = 0;
  try {
    while (c && e.found.size() < want) {
      ++walked;
      IXMLDOMNode* examined = c;
      c = Impl::Next(c);
      if (!Counts(e, examined)) continue;
      e.found.push_back(examined);
      if (examined == until) break;
    }
  } catch (const std::bad_alloc&) {
    e.parent = nullptr;
    return false;
  }
  e.next = c;
  e.walked += walked;
  return true;
}

// The entries of this thread that describe parent's list as it was at stamp.
template <class F>
void ForEachEntry(IXMLDOMNode* parent, std::uint64_t stamp, F f) {
  for (Entry& e : ThreadCaches::Peek()->entries)
    if (e.parent == parent && e.stamp == stamp) f(e);
}

// After a change the knowledge that is still true moves to a fresh stamp; other threads'
// entries, and this thread's dropped ones, no longer match.
void Restamp(IXMLDOMNode* parent, std::uint64_t* stamp, std::uint64_t old) {
  bool kept = false;
  ForEachEntry(parent, old, [&](Entry&) { kept = true; });
  if (!kept) return;
  *stamp = NewStamp();
  ForEachEntry(parent, old, [&](Entry& e) { e.stamp = *stamp; });
}

// Lists this short are walked rather than remembered: a walk costs less than finding or
// making an entry, and is bounded, so reading in a loop stays linear.
constexpr std::size_t kShortList = 8;

// The matches in a list of at most kShortList children: true, with the number of matches up
// to want and the last of them; false, having compared no name, when the list is longer.
bool ShortWalk(IXMLDOMNode* first, std::string_view ns, std::string_view name, std::size_t want,
               std::size_t* seen, IXMLDOMNode** last) {
  std::size_t walked = 0;
  for (IXMLDOMNode* c = first; c; c = Impl::Next(c))
    if (++walked > kShortList) return false;
  *seen = Walk(first, ns, name, want, last);
  return true;
}

// Where n, a child that counts for e, stands among e's matches; the walk goes on as far as n if
// it has yet to reach it. kNowhere (and e perhaps forgotten) when memory runs short.
std::size_t Locate(Entry& e, const IXMLDOMNode* n) noexcept {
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
    if (from + d < size && e.found[from + d] == n) return from + d;
    if (d < from && e.found[from - d - 1] == n) return from - d - 1;
  }
  return kNowhere;
}

// What an entry says that the list it describes must show (see the top of this file).
std::string BrokenEntry(const Entry& e) {
  const std::string what = std::string("the remembered ") + (e.any_ns ? "siblings" : "matches") +
                           " of {" + e.ns + "}" + e.name + ": ";
  if (!e.found.Sound()) return what + "the gap lies outside the buffer";
  std::size_t k = 0;
  bool reached = !e.next;
  for (const IXMLDOMNode* c = Impl::PeekFirstChild(e.parent); c; c = Impl::Next(c)) {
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
  // Read as they are: a check never creates the thread's cache.
  const Cache* cache = ThreadCaches::Peek();
  if (!cache) return {};
  const std::uint64_t* stamp = Impl::ChildStamp(container);
  if (!stamp || !*stamp) return {};
  for (const Entry& e : cache->entries) {
    if (e.parent != container || e.stamp != *stamp) continue;
    std::string broken = BrokenEntry(e);
    if (!broken.empty()) return broken;
  }
  return {};
}

std::string CheckLookupCache() {
  const Cache* cache = ThreadCaches::Peek();
  if (!cache) return {};
  if (cache->last && (cache->last < cache->entries || cache->last >= cache->entries + kEntries))
    return "the last lookup entry is not one of the cache's";
  for (const Entry& e : cache->entries) {
    if (e.parent && !e.found.Sound()) return "a remembered gap lies outside its buffer";
    if (e.parent && !e.stamp) return "a remembered list without a stamp";
  }
  return {};
}

bool NameIs(const IXMLDOMNode* n, std::string_view ns, std::string_view name) noexcept {
  // Elements first, without going through the kinds of node that have no name of their own.
  if (Impl::Type(n) == NODE_ELEMENT) {
    const QName* q = Impl::Name(n);
    return q->qname() == name && q->uri() == ns;
  }
  return NodeNameView(n) == name && NamespaceView(n) == ns;
}

namespace {

// Packed leaves are elements, so no lookup of a text node's name finds one; only the layout text
// that stands between them could, and that takes nodes.
const Packed* PackedFor(const IXMLDOMNode* parent, std::string_view ns, std::string_view name) {
  const Packed* block = Impl::PackedOf(parent);
  return block && !(ns.empty() && name == "#text") ? block : nullptr;
}

// The matches among the leaves, up to want; *last is the value of the last one seen.
std::size_t ScanPacked(const Packed* block, std::string_view ns, std::string_view name,
                       std::size_t want, std::string_view* last) noexcept {
  std::size_t seen = 0;
  for (PackedCursor leaf(block); leaf.More() && seen < want; leaf.Next()) {
    const QName* q = leaf.Name();
    if (q->qname() == name && q->uri() == ns) {
      ++seen;
      *last = leaf.Value();
    }
  }
  return seen;
}

}  // namespace

bool FindPackedText(const IXMLDOMNode* parent, std::string_view ns, std::string_view name,
                    int index, PackedText* found) noexcept {
  const Packed* block = PackedFor(parent, ns, name);
  if (!block || index < 0) return false;
  std::string_view last;
  const std::size_t want = static_cast<std::size_t>(index) + 1;
  const std::size_t seen = ScanPacked(block, ns, name, want, &last);
  if (seen == want) {
    *found = {ChildFound::kFound, last};
  } else {
    *found = {seen ? ChildFound::kTooFew : ChildFound::kNoneMatches, {}};
  }
  return true;
}

int CountMatchingChildren(IXMLDOMNode* parent, std::string_view ns, std::string_view name) {
  if (const Packed* block = PackedFor(parent, ns, name)) {
    std::string_view last;
    return static_cast<int>(ScanPacked(block, ns, name, SIZE_MAX, &last));
  }
  IXMLDOMNode* first = FirstCandidate(parent, ns, name);
  if (!first) return 0;
  IXMLDOMNode* last = nullptr;
  std::size_t seen = 0;
  if (ShortWalk(first, ns, name, SIZE_MAX, &seen, &last)) return static_cast<int>(seen);
  Entry* e = EntryFor(parent, first, false, ns, name);
  if (e && Extend(*e, SIZE_MAX)) return static_cast<int>(e->found.size());
  return static_cast<int>(Walk(first, ns, name, SIZE_MAX, &last));
}

bool HasMatchingChild(IXMLDOMNode* parent, std::string_view ns, std::string_view name) {
  if (const Packed* block = PackedFor(parent, ns, name)) {
    std::string_view last;
    return ScanPacked(block, ns, name, 1, &last) != 0;
  }
  IXMLDOMNode* first = FirstCandidate(parent, ns, name);
  if (!first) return false;
  IXMLDOMNode* last = nullptr;
  std::size_t seen = 0;
  if (ShortWalk(first, ns, name, 1, &seen, &last)) return seen != 0;
  Entry* e = EntryFor(parent, first, false, ns, name);
  if (e && Extend(*e, 1)) return !e->found.empty();
  return Walk(first, ns, name, 1, &last) != 0;
}

MatchingChild FindMatchingChild(IXMLDOMNode* parent, std::string_view ns, std::string_view name,
                                int index) {
  IXMLDOMNode* first = FirstCandidate(parent, ns, name);
  if (!first) return {ChildFound::kNoneMatches, nullptr};
  // A negative index matches no position; all that is left to tell is whether any child matches.
  const std::size_t want = index < 0 ? 1 : static_cast<std::size_t>(index) + 1;
  std::size_t seen = 0;
  IXMLDOMNode* last = nullptr;
  Entry* e = nullptr;
  if (want <= kShortList && ShortWalk(first, ns, name, want, &seen, &last)) {
    // found within the first children, or the list is short
  } else if ((e = EntryFor(parent, first, false, ns, name)) && Extend(*e, want)) {
    seen = e->found.size() < want ? e->found.size() : want;
    if (seen) {
      last = e->found[seen - 1];
      e->cursor = seen - 1;
    }
  } else {
    seen = Walk(first, ns, name, want, &last);
  }
  if (index >= 0 && seen == want) return {ChildFound::kFound, last};
  return {seen ? ChildFound::kTooFew : ChildFound::kNoneMatches, nullptr};
}

// ---------------------------------------------------------------------------------------------
// What tree changes tell the lookups. Attribute lists are not child lists.

void NoteLinked(IXMLDOMNode* parent, IXMLDOMNode* child, IXMLDOMNode* ref) noexcept {
  std::uint64_t* stamp = Impl::ChildStamp(parent);
  if (!stamp || !*stamp || Impl::Type(child) == NODE_ATTRIBUTE) return;
  const std::uint64_t old = *stamp;
  *stamp = 0;
  if (!ThreadCaches::Peek()) return;
  ForEachEntry(parent, old, [&](Entry& e) {
    if (!Counts(e, child)) return;  // the matches are unchanged
    if (e.next && !ref) return;     // the walk has yet to reach it
    if (e.next && ref == e.next) {
      e.next = child;  // the first child not yet examined
      return;
    }
    try {
      if (!ref) {
        e.found.push_back(child);
        return;
      }
      // Just before a match the walk has found: it takes that match's index.
      const std::size_t at = NearCursor(e, ref);
      if (at == kNowhere) {
        e.parent = nullptr;  // its position among the matches is not known here
        return;
      }
      e.found.insert(at, child);
      e.cursor = at + 1;  // still the match the cursor named
    } catch (const std::bad_alloc&) {
      e.parent = nullptr;
    }
  });
  Restamp(parent, stamp, old);
}

void NoteUnlinking(IXMLDOMNode* parent, IXMLDOMNode* child) noexcept {
  std::uint64_t* stamp = Impl::ChildStamp(parent);
  if (!stamp || !*stamp || Impl::Type(child) == NODE_ATTRIBUTE) return;
  const std::uint64_t old = *stamp;
  *stamp = 0;
  if (!ThreadCaches::Peek()) return;
  ForEachEntry(parent, old, [&](Entry& e) {
    if (e.next == child) {
      e.next = Impl::Next(child);  // not examined yet, so not among the matches found
      return;
    }
    if (!Counts(e, child)) return;  // the matches are unchanged
    const std::size_t at = NearCursor(e, child);
    if (at == kNowhere) {
      e.parent = nullptr;  // found earlier, or yet to be reached: not known here
    } else if (at + 1 == e.found.size()) {
      e.found.pop_back();
    } else {
      e.found.erase(at);
      e.cursor = at;  // the match that follows; after a replacement the new child is just before
    }
  });
  Restamp(parent, stamp, old);
}

void NoteChildrenReset(IXMLDOMNode* parent) noexcept {
  if (std::uint64_t* stamp = Impl::ChildStamp(parent)) *stamp = 0;
}

SameNamedSiblings ElementsNamedAlike(IXMLDOMNode* element) {
  IXMLDOMNode* parent = Impl::Parent(element);
  if (!parent || Impl::Type(element) != NODE_ELEMENT) return {0, false};
  const std::string_view name = Impl::Name(element)->qname();
  // The parent holds element, so it keeps no embedded text, and its layout text (folded or not)
  // never counts: the walks below leave it as it is.
  IXMLDOMNode* first = Impl::PeekFirstChild(parent);
  std::size_t length = 0;
  for (IXMLDOMNode* c = first; c && length <= kShortList; c = Impl::Next(c)) ++length;
  if (length > kShortList) {
    if (Entry* e = EntryFor(parent, first, true, "", name)) {
      const std::size_t at = Locate(*e, element);
      // Whether another follows is known once the walk has gone one match further.
      if (at != kNowhere && (at > 0 || Extend(*e, at + 2))) {
        e->cursor = at;
        return {at, at > 0 || e->found.size() > at + 1};
      }
    }
  }
  SameNamedSiblings out{0, false};
  bool passed = false;
  for (IXMLDOMNode* c = first; c; c = Impl::Next(c)) {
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
}  // namespace nexloS
