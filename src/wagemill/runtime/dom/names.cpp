// The tables of interned names. A name lives while a node uses it. Each thread interns into a
// table of its own, so that threads building documents at the same time never wait for each
// other; a table still has a lock, because a document handed to another thread releases its
// names there. A table outlives its thread for as long as a name of it is in use.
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

}  // namespace

const QName* InternName(std::string_view uri, std::string_view qname) {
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

void RetainName(const QName* name) noexcept { RetainNames(name, 1); }

void RetainNames(const QName* name, std::uint32_t count) noexcept {
  const_cast<QName*>(name)->refs.fetch_add(count, std::memory_order_relaxed);
}

void ReleaseNames(const QName* name, std::uint32_t count) noexcept {
  // All but the last at once: the caller still holds that one, so the count cannot reach zero
  // here, outside the lock.
  if (count > 1) const_cast<QName*>(name)->refs.fetch_sub(count - 1, std::memory_order_release);
  ReleaseName(name);
}

bool IsPrivateName(const QName* name) noexcept {
  return !static_cast<const OwnedName*>(name)->table;
}

void ReleaseName(const QName* name) noexcept {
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
}  // namespace nexloS
