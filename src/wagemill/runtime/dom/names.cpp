// The process-wide table of interned names. A name lives while a node uses it; the table is
// guarded so that documents may be built on several threads at once.
#include <mutex>
#include <unordered_map>

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::string_view, QName*> names;
};

Table& GetTable() {
  // Never destroyed: nodes that outlive static destruction may still release names.
  static Table* table = new Table;
  return *table;
}

}  // namespace

const QName* InternName(std::string_view uri, std::string_view qname) {
  std::string key;
  key.reserve(uri.size() + 1 + qname.size());
  key.append(uri).push_back('\0');
  key.append(qname);
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.names.find(key);
  if (it != t.names.end()) {
    it->second->refs.fetch_add(1, std::memory_order_relaxed);
    return it->second;
  }
  auto* name = new QName;
  name->uri_len = uri.size();
  name->key = std::move(key);
  const std::size_t colon = qname.find(':');
  name->prefix_len = colon == std::string_view::npos ? 0 : static_cast<std::uint32_t>(colon);
  t.names.emplace(std::string_view(name->key), name);
  return name;
}

void RetainName(const QName* name) noexcept {
  const_cast<QName*>(name)->refs.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseName(const QName* name) noexcept {
  auto* n = const_cast<QName*>(name);
  // Only a release under the lock may reach zero, so a lookup can never revive a dying name.
  std::uint32_t count = n->refs.load(std::memory_order_relaxed);
  while (count > 1) {
    if (n->refs.compare_exchange_weak(count, count - 1, std::memory_order_release,
                                      std::memory_order_relaxed))
      return;
  }
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    t.names.erase(std::string_view(n->key));
    delete n;
  }
}

}  // namespace dom
}  // namespace nexloS
