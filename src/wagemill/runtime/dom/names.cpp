// The tables of interned names. Most names have an id in the process's one table, filled under
// a lock, read without one, and never emptied: a vocabulary has few names, met again in every
// file, and a name with an id costs no count per node and compares by its address. The table has
// a cap (kMaxNameIds, impl.h); names met past it are counted and live while a node uses them.
// Each thread interns those into a table of its own, so that threads building documents at the
// same time never wait for each other; a table still has a lock, because a document handed to
// another thread releases its names there. A table outlives its thread for as long as a name of
// it is in use.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/per_thread.h"
#include "wagemill/runtime/dom/pool.h"

namespace nexloS {
namespace dom {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::string_view, QName*> names;
  bool orphaned = false;  // its thread has ended: the last name to go deletes it
};

// Every name is made here as an OwnedName, so a QName can be taken back to its table.
struct OwnedName : QName {
  Table* table = nullptr;
};

// For threads whose own table has already been handed over at exit, and for names made while
// static objects are destroyed. Never destroyed.
Table& Fallback() {
  static Table* table = new Table;
  return *table;
}

// The thread's table, made on first use and orphaned when the thread ends: the last of its names
// to go deletes it.
struct TablePolicy {
  static Table* Make() { return new Table; }
  static void HandOver(Table* table) noexcept {
    bool empty;
    {
      std::lock_guard<std::mutex> lock(table->mutex);
      table->orphaned = true;
      empty = table->names.empty();
    }
    if (empty) delete table;
  }
};
using ThreadTables = PerThread<Table, TablePolicy>;

Table& ThreadTable() {
  if (Table* table = ThreadTables::Get()) return *table;
  return Fallback();
}

// The process's names with ids. What readers, which take no lock, may assume:
//  - The entries are in two open-addressing tables (linear probing): first, of kFirstSlots
//    entries, holds the names of ids 1 to kFirstNames, and second, of kSlotCount, the rest. A
//    vocabulary's names all fit the first, so they touch a few pages and not one each.
//  - An entry goes from null to a name once, under the lock, and then never changes: entries
//    never move, are never removed or reused and the names are never freed, so a pointer read
//    from an entry stays valid and means the same name for the life of the process (no ABA:
//    nothing a reader saw can be replaced by something else at the same place).
//  - A name is whole (text, prefix, id) before it is published: with release stores, first in
//    by_id[id], then in its entry; readers load entries with acquire, so a name found is whole
//    and its id's entry holds it.
//  - count names have ids 1 to count, by_id[i] the one of id i; no two have the same text, as
//    an insertion probes again under the lock. count and bytes change only under the lock.
//  - spilled is set (release, under the lock) when count reaches kFirstNames, and never unset:
//    under the lock it says exactly whether a new name goes to the second table. A reader that
//    misses in the first table looks in the second only once spilled, so that lookups of names
//    not yet met do not touch its pages before it is used.
//  - Each table is more than twice as large as the names it can hold, so that a probe is short
//    and always ends at a null entry.
//  - Without the lock, a probe's answer is the name it read and compared: the null entry where
//    the probe ended may be filled by a name of another text before it is read again.
// The arrays are reserved on first use and zero until written: untouched pages cost nothing.
constexpr std::size_t kMostIds = std::size_t{kMaxNameIds} + kKeyNameIds;
constexpr std::size_t kFirstSlots = std::size_t{1} << 10;
constexpr std::uint32_t kFirstNames = kFirstSlots / 2;
constexpr std::size_t kSlotCount = std::size_t{1} << 22;
static_assert(kSlotCount > 2 * kMostIds, "the second table stays at most half full");
static_assert(kFirstNames < kMostIds, "the first table fills before the cap");

struct IdTable {
  std::mutex mutex;
  const QName** first = nullptr;   // kFirstSlots entries
  const QName** second = nullptr;  // kSlotCount entries
  const QName** by_id = nullptr;   // kMostIds + 1 entries, 0 unused
  std::atomic<bool> spilled{false};
  std::uint32_t count = 0;
  std::size_t bytes = 0;  // of the names' text
  std::atomic<std::uint32_t> cap{kMaxNameIds};
};

// Made on first use, never destroyed: names with ids outlive every static object.
IdTable* Ids() {
  static IdTable* table = [] {
    auto* t = new IdTable;
    t->first = static_cast<const QName**>(std::calloc(kFirstSlots, sizeof(const QName*)));
    t->second = static_cast<const QName**>(std::calloc(kSlotCount, sizeof(const QName*)));
    t->by_id = static_cast<const QName**>(std::calloc(kMostIds + 1, sizeof(const QName*)));
    if (!t->first || !t->second || !t->by_id) {
      // Without room for the table every name is counted, as past the cap.
      std::free(t->first);
      std::free(t->second);
      std::free(t->by_id);
      t->first = t->second = t->by_id = nullptr;
    }
    return t;
  }();
  return table;
}

std::uint64_t Mix(std::uint64_t h, std::string_view s) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
  }
  std::uint64_t w = 0;
  if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

std::uint64_t HashOf(std::string_view uri, std::string_view qname) noexcept {
  return Mix(Mix(0x9E3779B97F4A7C15ull ^ uri.size(), uri), qname);
}

const QName* Load(const QName* const* at) noexcept { return __atomic_load_n(at, __ATOMIC_ACQUIRE); }

// What a probe found: the entry holding the name of that text, or the null one where it would
// go, and the name as the probe read it. Without the lock a null entry may be filled at any
// moment, by a name of another text: only the name read and compared is the answer, never the
// entry read again.
struct Found {
  const QName** at;
  const QName* name;  // of that text, or null
};

// In one table of size entries.
Found ProbeIn(const QName** slots, std::size_t size, std::uint64_t h, std::string_view uri,
              std::string_view qname) noexcept {
  for (std::size_t i = static_cast<std::size_t>(h) & (size - 1);; i = (i + 1) & (size - 1)) {
    const QName* name = Load(&slots[i]);
    if (!name) return {&slots[i], nullptr};
    if (name->uri_len == uri.size() && NameText(name, uri, qname)) return {&slots[i], name};
  }
}

// The name of that text, or the null entry where it would go (under the lock, where a new name
// goes).
Found Probe(const IdTable& t, std::string_view uri, std::string_view qname) noexcept {
  const std::uint64_t h = HashOf(uri, qname);
  const Found in_first = ProbeIn(t.first, kFirstSlots, h, uri, qname);
  if (in_first.name || !t.spilled.load(std::memory_order_acquire)) return in_first;
  return ProbeIn(t.second, kSlotCount, h, uri, qname);
}

// The name with an id for that text, made if the table has room for it; null when it has not.
const QName* WithId(std::string_view uri, std::string_view qname, bool key) {
  IdTable* t = Ids();
  if (!t->by_id) return nullptr;
  if (const QName* found = Probe(*t, uri, qname).name) return found;
  const std::size_t size = uri.size() + 1 + qname.size();
  std::lock_guard<std::mutex> lock(t->mutex);
  const Found probed = Probe(*t, uri, qname);  // another thread may have put it there since
  if (probed.name) return probed.name;
  const QName** at = probed.at;  // null, and only this thread fills entries while it holds the lock
  const std::uint32_t cap = std::min(t->cap.load(std::memory_order_relaxed), kMaxNameIds);
  if (key ? t->count >= cap + kKeyNameIds : t->count >= cap || t->bytes + size > kMaxNameIdBytes)
    return nullptr;
  auto* name = new OwnedName;
  try {
    name->key.reserve(size);
    name->key.append(uri).push_back('\0');
    name->key.append(qname);
  } catch (...) {
    delete name;
    throw;
  }
  name->uri_len = uri.size();
  const std::size_t colon = qname.find(':');
  name->prefix_len = colon == std::string_view::npos ? 0 : static_cast<std::uint32_t>(colon);
  name->id = ++t->count;
  t->bytes += size;
  __atomic_store_n(&t->by_id[name->id], name, __ATOMIC_RELEASE);
  __atomic_store_n(at, name, __ATOMIC_RELEASE);
  if (t->count == kFirstNames) t->spilled.store(true, std::memory_order_release);
  return name;
}

// A counted name from the thread's table.
const QName* Counted(std::string_view uri, std::string_view qname) {
  // Most keys are short: they are looked up from the stack, and a string is made only for a
  // name seen for the first time.
  char small[256];
  std::string large;
  const std::size_t size = uri.size() + 1 + qname.size();
  char* at = small;
  if (size > sizeof small) {
    large.resize(size);
    at = large.data();
  }
  if (!uri.empty()) std::memcpy(at, uri.data(), uri.size());
  at[uri.size()] = '\0';
  if (!qname.empty()) std::memcpy(at + uri.size() + 1, qname.data(), qname.size());
  const std::string_view lookup(at, size);
  Table& t = ThreadTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.names.find(lookup);
  if (it != t.names.end()) {
    it->second->refs.fetch_add(1, std::memory_order_relaxed);
    return it->second;
  }
  std::string key(lookup);
  auto* name = new OwnedName;
  name->table = &t;
  name->uri_len = uri.size();
  name->key = std::move(key);
  const std::size_t colon = qname.find(':');
  name->prefix_len = colon == std::string_view::npos ? 0 : static_cast<std::uint32_t>(colon);
  t.names.emplace(std::string_view(name->key), name);
  return name;
}

}  // namespace

const QName* InternName(std::string_view uri, std::string_view qname) {
  if (const QName* name = WithId(uri, qname, false)) return name;
  return Counted(uri, qname);
}

const QName* InternKeyName(std::string_view uri, std::string_view qname) {
  if (const QName* name = WithId(uri, qname, true)) return name;
  return Counted(uri, qname);
}

const QName* FindNameWithId(std::string_view uri, std::string_view qname) noexcept {
  const IdTable* t = Ids();
  if (!t->by_id) return nullptr;
  return Probe(*t, uri, qname).name;
}

const char* BrokenNameId(const QName* name) noexcept {
  if (!name->id) return nullptr;
  const IdTable* t = Ids();
  if (!t->by_id || name->id > kMostIds || Load(&t->by_id[name->id]) != name)
    return "a name whose id is not its own in the table";
  if (FindNameWithId(name->uri(), name->qname()) != name)
    return "a name with an id that a lookup of its text does not find";
  const QName* in_first =
      ProbeIn(t->first, kFirstSlots, HashOf(name->uri(), name->qname()), name->uri(), name->qname())
          .name;
  if ((in_first == name) != (name->id <= kFirstNames))
    return "a name with an id that is not in the table its id puts it in";
  if (name->refs.load(std::memory_order_relaxed) != 1) return "a name with an id that is counted";
  return nullptr;
}

namespace {

// A private name lives in a node slot, as the one element that uses it does: one is made for
// every default-constructed handle, and the temporary names fit the string's own buffer, so
// making one costs no allocation of the heap.
void FreePrivateName(OwnedName* name) noexcept {
  name->~OwnedName();
  FreeSlot(name, sizeof(OwnedName));
}

}  // namespace

const QName* MakePrivateName(std::string_view qname) {
  static_assert(sizeof(OwnedName) <= kMaxSlot, "a private name fits a node slot");
  auto* name = new (AllocateSlot(sizeof(OwnedName))) OwnedName;
  try {
    // The separator before the name is the NUL that resizing fills in.
    name->key.resize(1 + qname.size());
    if (!qname.empty()) std::memcpy(&name->key[1], qname.data(), qname.size());
  } catch (...) {
    FreePrivateName(name);
    ThrowOutOfMemory();
  }
  const std::size_t colon = qname.find(':');
  name->prefix_len = colon == std::string_view::npos ? 0 : static_cast<std::uint32_t>(colon);
  return name;
}

void RetainNamesCounted(const QName* name, std::uint32_t count) noexcept {
  const_cast<QName*>(name)->refs.fetch_add(count, std::memory_order_relaxed);
}

void ReleaseNames(const QName* name, std::uint32_t count) noexcept {
  if (name->id) return;
  // All but the last at once: the caller still holds that one, so the count cannot reach zero
  // here, outside the lock.
  if (count > 1) const_cast<QName*>(name)->refs.fetch_sub(count - 1, std::memory_order_release);
  ReleaseNameCounted(name);
}

bool IsPrivateName(const QName* name) noexcept {
  return !name->id && !static_cast<const OwnedName*>(name)->table;
}

void ReleaseNameCounted(const QName* name) noexcept {
  auto* n = static_cast<OwnedName*>(const_cast<QName*>(name));
  // Only a release under the lock may reach zero, so a lookup can never revive a dying name.
  // Acquiring, so that what other holders did before they let go happens before the end.
  std::uint32_t count = n->refs.load(std::memory_order_acquire);
  while (count > 1) {
    if (n->refs.compare_exchange_weak(count, count - 1, std::memory_order_release,
                                      std::memory_order_acquire))
      return;
  }
  Table* t = n->table;
  if (!t) {
    // A private name: nothing can look it up, so a count of one is the caller's reference alone,
    // and nothing can take another while it lets the name go.
    FreePrivateName(n);
    return;
  }
  bool delete_table = false;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    if (n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    t->names.erase(std::string_view(n->key));
    delete n;
    delete_table = t->orphaned && t->names.empty() && t != &Fallback();
  }
  if (delete_table) delete t;
}

}  // namespace dom

namespace internal {

std::uint32_t SetNameIdCap(std::uint32_t cap) noexcept {
  return dom::Ids()->cap.exchange(std::min(cap, dom::kMaxNameIds));
}

std::uint32_t NameIdOf(const IXMLDOMNode* n) noexcept {
  const dom::QName* name = dom::Impl::Name(n);
  return name ? name->id : 0;
}

std::uint32_t NameIdCount() noexcept {
  dom::IdTable* t = dom::Ids();
  std::lock_guard<std::mutex> lock(t->mutex);
  return t->count;
}

}  // namespace internal
}  // namespace nexloS
