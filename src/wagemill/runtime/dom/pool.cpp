#include "wagemill/runtime/dom/pool.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {
namespace {

constexpr std::size_t kClasses = kMaxSlot / 8;
constexpr std::size_t kSlabBytes = 64 * 1024;

struct Slot {
  Slot* next;
};

// What threads share: the slabs (kept reachable for leak checkers) and the slots of threads
// that have ended, one list per class with its last slot.
struct Shared {
  std::mutex mutex;
  std::vector<void*> slabs;
  Slot* donated[kClasses] = {};
  Slot* donated_tail[kClasses] = {};
};

Shared& GetShared() {
  static Shared* shared = new Shared;  // outlives every thread and static destructor
  return *shared;
}

// Trivially destructible, so that nodes freed while statics are destroyed may still use it.
// Initial-exec: every node allocation reads it, and the default model for a shared library
// costs a call per access; 64 bytes of static TLS are easily had, also when dlopen()ed.
__attribute__((tls_model("initial-exec"))) thread_local Slot* t_free[kClasses];
// The last slot of each free list, valid while the list is not empty: a thread that ends hands
// its lists over whole, in constant time, instead of walking millions of slots under the lock.
__attribute__((tls_model("initial-exec"))) thread_local Slot* t_tail[kClasses];

struct Donor {
  bool armed = false;
  ~Donor() {
    Shared& shared = GetShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (std::size_t c = 0; c < kClasses; ++c) {
      Slot* head = t_free[c];
      if (!head) continue;
      t_tail[c]->next = shared.donated[c];
      if (!shared.donated[c]) shared.donated_tail[c] = t_tail[c];
      shared.donated[c] = head;
      t_free[c] = nullptr;
    }
  }
};
thread_local Donor t_donor;

Slot* Refill(std::size_t c) {
  if (!t_donor.armed) t_donor.armed = true;  // registers the thread-exit hand-over
  Shared& shared = GetShared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (Slot* s = shared.donated[c]) {
    t_tail[c] = shared.donated_tail[c];
    shared.donated[c] = nullptr;
    return s;
  }
  const std::size_t size = (c + 1) * 8;
  // Room first, so that a slab is never lost to a failed push_back; grown geometrically, since
  // reserving one more each time copies the whole list per slab.
  if (shared.slabs.size() == shared.slabs.capacity())
    shared.slabs.reserve(std::max<std::size_t>(64, 2 * shared.slabs.capacity()));
  char* slab = static_cast<char*>(std::malloc(kSlabBytes));
  if (!slab) return nullptr;
  shared.slabs.push_back(slab);
  Slot* head = nullptr;
  for (std::size_t off = kSlabBytes / size * size; off >= size; off -= size) {
    auto* s = reinterpret_cast<Slot*>(slab + off - size);
    s->next = head;
    if (!head) t_tail[c] = s;
    head = s;
  }
  return head;
}

}  // namespace

void* AllocateSlot(std::size_t size) {
  if (size > kMaxSlot) {
    void* p = std::malloc(size);
    if (!p) ThrowOutOfMemory();
    return p;
  }
  const std::size_t c = (size + 7) / 8 - 1;
  Slot* s = t_free[c];
  if (!s) {
    try {
      s = Refill(c);
    } catch (const std::bad_alloc&) {
      s = nullptr;
    }
    if (!s) ThrowOutOfMemory();
  }
  t_free[c] = s->next;
  return s;
}

void FreeSlot(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size > kMaxSlot) {
    std::free(p);
    return;
  }
  const std::size_t c = (size + 7) / 8 - 1;
  auto* s = static_cast<Slot*>(p);
  if (!t_free[c]) t_tail[c] = s;
  s->next = t_free[c];
  t_free[c] = s;
}

}  // namespace dom
}  // namespace nexloS
