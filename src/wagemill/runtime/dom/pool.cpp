#include "wagemill/runtime/dom/pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/per_thread.h"

#if defined(__SANITIZE_ADDRESS__)
#define WAGEMILL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAGEMILL_POOL_ASAN 1
#endif
#endif
#ifdef WAGEMILL_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace nexloS {
namespace dom {
namespace {

// Invariants:
//  - A slot is either handed out (its first `size` bytes addressable, as AllocateSlot was asked)
//    or on exactly one free list: a thread's t_free, or the shared donated list. A free slot's
//    first word links it to the next.
//  - t_tail[c] is the last slot of t_free[c] whenever that list is not empty, and
//    shared.donated_tail[c] the last of shared.donated[c]: lists are handed over whole.
//  - While a thread's list holds slots, its hand-over is armed (Donor's stage is kLive): a slot
//    enters an empty list only through Refill or FreeSlot, and both arm it. So whatever a thread
//    frees, allocated there or not, goes to the shared list when it ends.
// Built with AddressSanitizer, free slots and everything in a slab outside the objects handed
// out are poisoned, and each slot is followed by a redzone, so that the sanitizer sees what it
// would see of malloc: a use after free, or a read or write past a node (such as an element's
// field read through a smaller node).

constexpr std::size_t kClasses = kMaxSlot / 8;
constexpr std::size_t kSlabBytes = 64 * 1024;

#ifdef WAGEMILL_POOL_ASAN
// Wide enough that any element field read through the smallest node (40 bytes) falls in it.
constexpr std::size_t kRedzone = 32;
void Poison(const void* p, std::size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void Unpoison(const void* p, std::size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
constexpr std::size_t kRedzone = 0;
void Poison(const void*, std::size_t) {}
void Unpoison(const void*, std::size_t) {}
#endif

struct Slot {
  Slot* next;
};

// A free slot's link, which stays poisoned but while it is read or written.
Slot* NextOf(Slot* s) {
  Unpoison(s, sizeof(Slot));
  Slot* next = s->next;
  Poison(s, sizeof(Slot));
  return next;
}
void SetNext(Slot* s, Slot* next) {
  Unpoison(s, sizeof(Slot));
  s->next = next;
  Poison(s, sizeof(Slot));
}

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

// Puts a list (head to tail) in front of the shared list of class c; the lock is held.
void Donate(Shared& shared, std::size_t c, Slot* head, Slot* tail) {
  SetNext(tail, shared.donated[c]);
  if (!shared.donated[c]) shared.donated_tail[c] = tail;
  shared.donated[c] = head;
}

// The thread-end hand-over of the free lists. Its stage is read only where a free list was
// empty, so that neither hot path pays for the registered destructor's guard.
struct Donor {
  static void AtThreadEnd() noexcept {
    Shared& shared = GetShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (std::size_t c = 0; c < kClasses; ++c) {
      if (!t_free[c]) continue;
      Donate(shared, c, t_free[c], t_tail[c]);
      t_free[c] = nullptr;
    }
  }
};
using Donation = ThreadEnd<Donor>;

Slot* Refill(std::size_t c) {
  if (Donation::Stage() == ThreadStage::kUnborn) Donation::Arm();
  // After the hand-over (destructors of the thread's other objects), what is taken here stays
  // with the thread: rare, and bounded by what those destructors make.
  Shared& shared = GetShared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (Slot* s = shared.donated[c]) {
    t_tail[c] = shared.donated_tail[c];
    shared.donated[c] = nullptr;
    return s;
  }
  const std::size_t size = (c + 1) * 8;
  const std::size_t stride = size + kRedzone;
  // Room first, so that a slab is never lost to a failed push_back; grown geometrically, since
  // reserving one more each time copies the whole list per slab.
  if (shared.slabs.size() == shared.slabs.capacity())
    shared.slabs.reserve(std::max<std::size_t>(64, 2 * shared.slabs.capacity()));
  char* slab = static_cast<char*>(std::malloc(kSlabBytes));
  if (!slab) return nullptr;
  shared.slabs.push_back(slab);
  Poison(slab, kSlabBytes);
  Slot* head = nullptr;
  for (std::size_t off = kSlabBytes / stride * stride; off >= stride; off -= stride) {
    auto* s = reinterpret_cast<Slot*>(slab + off - stride);
    SetNext(s, head);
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
  t_free[c] = NextOf(s);
  Unpoison(s, size);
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
  Poison(s, (c + 1) * 8);
  if (!t_free[c]) {
    // The only branch that may find the hand-over unarmed (see the invariants above).
    if (Donation::Stage() != ThreadStage::kLive) {
      if (Donation::Stage() == ThreadStage::kUnborn) {
        Donation::Arm();
      } else {
        // The thread's lists are already handed over: this slot follows them at once.
        Shared& shared = GetShared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        Donate(shared, c, s, s);
        return;
      }
    }
    t_tail[c] = s;
  }
  SetNext(s, t_free[c]);
  t_free[c] = s;
}

}  // namespace dom
}  // namespace nexloS
