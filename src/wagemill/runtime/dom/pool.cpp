#include "wagemill/runtime/dom/pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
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

// The pieces:
//  - A region is 64 slabs in one allocation, aligned to a slab, so that a slot finds its slab's
//    header by masking its address. Regions are never freed: their free slabs' pages are given
//    back instead (madvise), which keeps every slab header a freer may read addressable.
//  - A slab is owned by one heap while any of its slots is handed out, and then holds slots of
//    one size. Its header (the first 64 bytes) keeps its own free list and a bump pointer over
//    slots never used since it was taken.
//  - A heap is a thread's: per size, the slab it allocates from (current) and a list of slabs
//    with free slots (partial); slabs whose every slot is handed out (full) are in no list.
//    Slots freed by other threads arrive on the heap's remote list. Heaps are never freed: a
//    thread that ends leaves its heap to the next thread that starts (the orphans), so a freer
//    on another thread can always reach the heap of a slot's owner.
//
// Invariants:
//  - A slot is handed out, or on exactly one list: its slab's free list, its owner heap's
//    remote list, or (never used since its slab was taken) past its slab's bump pointer. A
//    free slot's first word links it to the next.
//  - A slab's used count is its slots handed out plus those on its owner's remote list; the
//    owner's thread alone touches the header but for the owner pointer, and that changes only
//    while used is 0, under the lock.
//  - Current: bump and free list as they come. Partial: bump at the end, free list not empty,
//    used not 0, linked in its heap's partial list of its size. Full: bump at the end, free list
//    empty. A slab other than a current one whose used count reaches 0 leaves its heap at once;
//    a current one starts again from its first slot (bump back, free list emptied), so that an
//    emptied slab always fills in address order.
//  - The process-wide set (under the lock) knows every free slab by a bit in its region; of
//    those, warm ones kept their pages (at most kRetainedFreeBytes of them, waiting ones
//    included) and cold ones gave them back or never touched them. Waiting slabs (at most
//    kWaitingBytes) are warm ones past the bound that go back with their region once it is
//    empty. A region in transit is empty and giving its pages back outside the lock: none of
//    its slabs is free or owned meanwhile. A slab is taken warm before cold, each lowest address
//    first; a new region is made only when no slab is free.
//  - Orphan heaps, and the heap of threads that allocate after their end (kGone), are touched
//    only under the lock; a live thread's heap only by its thread, but for its remote list.
// Built with AddressSanitizer, free slots, free slabs and everything in a slab outside the
// objects handed out are poisoned, and each slot is followed by a redzone, so that the sanitizer
// sees what it would see of malloc: a use after free, or a read or write past a node (such as an
// element's field read through a smaller node).

constexpr std::size_t kClasses = kMaxSlot / 8;
constexpr std::size_t kSlabsPerRegion = 64;
constexpr std::size_t kRegionBytes = kSlabBytes * kSlabsPerRegion;
constexpr std::size_t kHeaderBytes = 64;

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

constexpr std::size_t SizeOf(std::size_t c) { return (c + 1) * 8; }
constexpr std::size_t StrideOf(std::size_t c) { return SizeOf(c) + kRedzone; }
constexpr std::size_t CapacityOf(std::size_t c) {
  return (kSlabBytes - kHeaderBytes) / StrideOf(c);
}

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

struct Heap;
struct Region;
enum class State : std::uint8_t { kCurrent, kFull, kPartial };

struct Slab {
  std::atomic<Heap*> owner;  // null while free
  Slot* free;
  char* bump;
  char* end;
  Slab* prev;  // the partial list
  Slab* next;
  Region* region;
  std::uint32_t used;
  std::uint8_t size_class;
  State state;
};
static_assert(sizeof(Slab) <= kHeaderBytes, "a slab's header fits before its first slot");

char* SlotsOf(Slab* s) { return reinterpret_cast<char*>(s) + kHeaderBytes; }
Slab* SlabOf(const void* p) {
  return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabBytes - 1));
}

constexpr std::uint64_t kAllSlabs = ~std::uint64_t{0};
static_assert(kSlabsPerRegion == 64, "a region's slabs are the bits of a word");

struct Region {
  char* base;
  std::uint64_t free_bits;  // bit i: slab i is free
  std::uint64_t cold_bits;  // of those, the ones without pages
  std::uint64_t wait_bits;  // of the others, those kept past the bound until the region empties
  bool in_transit;          // empty, its pages going back outside the lock: neither free nor used
};

struct Heap {
  Slab* current[kClasses];
  Slab* partial[kClasses];
  std::atomic<Slot*> remote{nullptr};
  Heap* next_orphan = nullptr;
};

// Stands for a heap's current slab before it has one: no room, so the first allocation of each
// size takes the slow path; never freed into, never settled.
Slab g_no_room{};

Heap* NewHeap() {
  auto* h = new Heap;
  std::fill(std::begin(h->current), std::end(h->current), &g_no_room);
  std::fill(std::begin(h->partial), std::end(h->partial), nullptr);
  return h;
}

struct Shared {
  std::mutex mutex;
  std::vector<Region*> regions;   // by address
  std::vector<Heap*> heaps;       // every heap made, for the checker and leak checkers
  std::size_t warm_bytes = 0;     // free slabs with their pages, waiting ones included
  std::size_t waiting_bytes = 0;  // those kept past the bound until their region empties
  Heap* orphans = nullptr;
  Heap* after_end = NewHeap();  // for threads that allocate after their end
};

// Room for one more, first, so that nothing made is lost to a failed push; grown geometrically,
// since reserving one more each time copies the whole list each time.
template <class T>
void ReserveOneMore(std::vector<T>* v) {
  if (v->size() == v->capacity()) v->reserve(std::max<std::size_t>(16, 2 * v->capacity()));
}

Shared& GetShared() {
  static Shared* shared = new Shared;  // outlives every thread and static destructor
  return *shared;
}

// Trivially destructible, so that nodes freed while statics are destroyed may still use it.
// Initial-exec: every node allocation reads it, and the default model for a shared library
// costs a call per access.
__attribute__((tls_model("initial-exec"))) thread_local Heap* t_heap;

// Takes the lock when first needed, so that a path that may or may not need it pays only then.
class Lock {
 public:
  Lock() = default;
  explicit Lock(std::mutex& m) : lock_(m) {}
  Shared& Need() {
    Shared& shared = GetShared();
    if (!lock_.owns_lock()) lock_ = std::unique_lock<std::mutex>(shared.mutex);
    return shared;
  }
  bool Held() const { return lock_.owns_lock(); }
  void Unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

std::size_t IndexIn(const Region& r, const Slab* s) {
  return static_cast<std::size_t>(reinterpret_cast<const char*>(s) - r.base) / kSlabBytes;
}

// Past the bound, slabs wait (up to this much) for the rest of their region to empty, so that a
// document freed whole gives its pages back 4 MiB per call: one call per slab costs a system
// call and, in a process of many threads, a round of TLB shootdowns each.
constexpr std::size_t kWaitingBytes = 4 * kRegionBytes;
static_assert(kWaitingBytes < kRetainedFreeBytes, "the bound covers the waiting slabs");

// Gives a slab whose slots are all free to the process-wide set, and pages back past the bound.
// Leaves the lock as it found it; when it was not held, pages go back outside it, so that
// threads freeing large documents side by side do not wait on each other's system calls.
void ReleaseSlab(Slab* s, Lock& lock) {
  Region& r = *s->region;
  const std::uint64_t bit = std::uint64_t{1} << IndexIn(r, s);
  const bool was_held = lock.Held();
  s->owner.store(nullptr, std::memory_order_relaxed);
  Poison(s, kSlabBytes);
  Shared& shared = lock.Need();
  const auto give_back = [&](void* p, std::size_t bytes) {
    if (!was_held) lock.Unlock();
    ::madvise(p, bytes, MADV_DONTNEED);  // headers go too: the set keeps all it needs in r
    lock.Need();
  };
  if (shared.warm_bytes + kSlabBytes <= kRetainedFreeBytes - kWaitingBytes) {
    shared.warm_bytes += kSlabBytes;
    r.free_bits |= bit;
  } else if ((r.free_bits | bit) == kAllSlabs) {
    const std::uint64_t warm = r.free_bits & ~r.cold_bits;
    shared.warm_bytes -= kSlabBytes * static_cast<std::size_t>(__builtin_popcountll(warm));
    shared.waiting_bytes -=
        kSlabBytes * static_cast<std::size_t>(__builtin_popcountll(r.wait_bits));
    r.free_bits = r.wait_bits = 0;
    r.in_transit = true;  // no thread takes from it until its pages are gone
    give_back(r.base, kRegionBytes);
    r.in_transit = false;
    r.free_bits = r.cold_bits = kAllSlabs;
  } else if (shared.waiting_bytes + kSlabBytes <= kWaitingBytes) {
    shared.warm_bytes += kSlabBytes;
    shared.waiting_bytes += kSlabBytes;
    r.free_bits |= bit;
    r.wait_bits |= bit;
  } else {
    give_back(s, kSlabBytes);  // still owned by no one and free to no one: safe unlocked
    r.free_bits |= bit;
    r.cold_bits |= bit;
  }
  if (!was_held) lock.Unlock();
}

void Unlink(Heap& h, Slab* s) {
  if (s->prev) {
    s->prev->next = s->next;
  } else {
    h.partial[s->size_class] = s->next;
  }
  if (s->next) s->next->prev = s->prev;
}

// After a free into s made it empty, or made a full slab partial.
void Settle(Heap& h, Slab* s, Lock& lock) {
  if (s->used == 0) {
    if (s->state == State::kCurrent) {
      s->free = nullptr;
      s->bump = SlotsOf(s);
      return;
    }
    if (s->state == State::kPartial) Unlink(h, s);
    ReleaseSlab(s, lock);
    return;
  }
  if (s->state == State::kFull) {
    s->state = State::kPartial;
    s->prev = nullptr;
    s->next = h.partial[s->size_class];
    if (s->next) s->next->prev = s;
    h.partial[s->size_class] = s;
  }
}

void FreeInto(Heap& h, Slab* s, Slot* slot, Lock& lock) {
  SetNext(slot, s->free);
  s->free = slot;
  if (--s->used == 0 || s->state == State::kFull) Settle(h, s, lock);
}

// Takes the slots other threads freed for h.
void Collect(Heap& h, Lock& lock) {
  if (!h.remote.load(std::memory_order_relaxed)) return;
  Slot* slot = h.remote.exchange(nullptr, std::memory_order_acquire);
  while (slot) {
    Slot* next = NextOf(slot);
    FreeInto(h, SlabOf(slot), slot, lock);
    slot = next;
  }
}

// A free slab for h's class c, warm before cold and lowest address first, or a slab of a new
// region; the lock is held. Null when there is no memory.
Slab* TakeSlab(Shared& shared, Heap& h, std::size_t c, Lock& lock) {
  // Slots freed into heaps that no thread runs would otherwise wait for the next thread.
  for (Heap* o = shared.orphans; o; o = o->next_orphan) Collect(*o, lock);
  Collect(*shared.after_end, lock);
  Region* found = nullptr;
  for (Region* r : shared.regions) {
    if (r->free_bits & ~r->cold_bits) {
      found = r;
      break;
    }
  }
  if (!found) {
    for (Region* r : shared.regions) {
      if (r->free_bits) {
        found = r;
        break;
      }
    }
  }
  if (!found) {
    ReserveOneMore(&shared.regions);
    auto* r = new Region;
    r->base = static_cast<char*>(std::aligned_alloc(kSlabBytes, kRegionBytes));
    if (!r->base) {
      delete r;
      return nullptr;
    }
    Poison(r->base, kRegionBytes);
    r->free_bits = r->cold_bits = kAllSlabs;
    r->wait_bits = 0;
    r->in_transit = false;
    shared.regions.insert(
        std::upper_bound(shared.regions.begin(), shared.regions.end(), r,
                         [](const Region* a, const Region* b) { return a->base < b->base; }),
        r);
    found = r;
  }
  Region& r = *found;
  const std::uint64_t warm = r.free_bits & ~r.cold_bits;
  const std::uint64_t bit = warm ? warm & -warm : r.free_bits & -r.free_bits;
  if (warm) shared.warm_bytes -= kSlabBytes;
  if (r.wait_bits & bit) shared.waiting_bytes -= kSlabBytes;
  r.free_bits &= ~bit;
  r.cold_bits &= ~bit;
  r.wait_bits &= ~bit;
  auto* s =
      reinterpret_cast<Slab*>(r.base + kSlabBytes * static_cast<std::size_t>(__builtin_ctzll(bit)));
  Unpoison(s, kHeaderBytes);
  new (s) Slab{};
  s->owner.store(&h, std::memory_order_relaxed);
  s->bump = SlotsOf(s);
  s->end = s->bump + CapacityOf(c) * StrideOf(c);
  s->region = found;
  s->size_class = static_cast<std::uint8_t>(c);
  s->state = State::kCurrent;
  return s;
}

// The slow path of an allocation from h: collect what other threads freed, then move on to a
// partial slab or a free one.
void* AllocateFrom(Heap& h, std::size_t c, Lock& lock) {
  Collect(h, lock);
  Slab* s = h.current[c];
  if (!s->free && s->bump == s->end) {
    if (s != &g_no_room) s->state = State::kFull;
    if (Slab* p = h.partial[c]) {
      Unlink(h, p);
      p->state = State::kCurrent;
      s = p;
    } else {
      Shared& shared = lock.Need();
      s = TakeSlab(shared, h, c, lock);
      if (!s) return nullptr;
    }
    h.current[c] = s;
  }
  void* p;
  if (Slot* f = s->free) {
    s->free = NextOf(f);
    p = f;
  } else {
    p = s->bump;
    s->bump += StrideOf(c);
  }
  ++s->used;
  return p;
}

// The thread-end hand-over: the thread's empty slabs go to the process-wide set, the rest stays
// in its heap for the next thread that starts.
struct Leaving {
  static void AtThreadEnd() noexcept {
    Heap* h = t_heap;
    if (!h) return;
    t_heap = nullptr;
    Lock lock;
    Collect(*h, lock);
    for (std::size_t c = 0; c < kClasses; ++c) {
      Slab* s = h->current[c];
      if (s != &g_no_room && s->used == 0) {
        ReleaseSlab(s, lock);
        h->current[c] = &g_no_room;
      }
    }
    Shared& shared = lock.Need();
    h->next_orphan = shared.orphans;
    shared.orphans = h;
  }
};
using Handover = ThreadEnd<Leaving>;

__attribute__((noinline)) void* AllocateSlow(std::size_t c) {
  Heap* h = t_heap;
  if (!h) {
    if (Handover::Stage() == ThreadStage::kGone) {
      // Rare (destructors that run after the hand-over): served under the lock.
      Shared& shared = GetShared();
      Lock lock(shared.mutex);
      return AllocateFrom(*shared.after_end, c, lock);
    }
    {
      Shared& shared = GetShared();
      std::lock_guard<std::mutex> guard(shared.mutex);
      if (shared.orphans) {
        h = shared.orphans;
        shared.orphans = h->next_orphan;
        h->next_orphan = nullptr;
      } else {
        ReserveOneMore(&shared.heaps);
        h = NewHeap();
        shared.heaps.push_back(h);
      }
    }
    t_heap = h;
    Handover::Arm();
  }
  Lock lock;
  return AllocateFrom(*h, c, lock);
}

}  // namespace

void* AllocateSlot(std::size_t size) {
  if (size > kMaxSlot) {
    void* p = std::malloc(size);
    if (!p) ThrowOutOfMemory();
    return p;
  }
  const std::size_t c = (size + 7) / 8 - 1;
  void* p = nullptr;
  if (Heap* h = t_heap) {
    Slab* s = h->current[c];
    if (Slot* f = s->free) {
      s->free = NextOf(f);
      ++s->used;
      p = f;
    } else if (s->bump != s->end) {
      p = s->bump;
      s->bump += StrideOf(c);
      ++s->used;
    }
  }
  if (!p) {
    try {
      p = AllocateSlow(c);
    } catch (const std::bad_alloc&) {
      p = nullptr;
    }
    if (!p) ThrowOutOfMemory();
  }
  Unpoison(p, size);
  return p;
}

void FreeSlot(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size > kMaxSlot) {
    std::free(p);
    return;
  }
  auto* slot = static_cast<Slot*>(p);
  Poison(slot, SizeOf((size + 7) / 8 - 1));
  Slab* s = SlabOf(p);
  Heap* owner = s->owner.load(std::memory_order_relaxed);
  if (owner == t_heap) {  // never null: the slot is handed out
    SetNext(slot, s->free);
    s->free = slot;
    if (__builtin_expect(--s->used == 0 || s->state == State::kFull, 0)) {
      Lock lock;
      Settle(*owner, s, lock);
    }
    return;
  }
  Slot* head = owner->remote.load(std::memory_order_relaxed);
  do {
    SetNext(slot, head);
  } while (!owner->remote.compare_exchange_weak(head, slot, std::memory_order_release,
                                                std::memory_order_relaxed));
}

namespace {

std::string CheckPool() {
  Heap* h = t_heap;
  Shared& shared = GetShared();
  std::lock_guard<std::mutex> guard(shared.mutex);
  std::size_t warm = 0, waiting = 0;
  for (std::size_t i = 0; i < shared.regions.size(); ++i) {
    const Region& r = *shared.regions[i];
    if (i && shared.regions[i - 1]->base >= r.base) return "the regions are out of order";
    if (r.in_transit) continue;
    if (r.cold_bits & ~r.free_bits) return "a slab in use is marked as given back";
    if (r.wait_bits & ~(r.free_bits & ~r.cold_bits)) return "a waiting slab is not free and warm";
    warm += static_cast<std::size_t>(__builtin_popcountll(r.free_bits & ~r.cold_bits));
    waiting += static_cast<std::size_t>(__builtin_popcountll(r.wait_bits));
  }
  if (warm * kSlabBytes != shared.warm_bytes) return "the kept free slabs are miscounted";
  if (waiting * kSlabBytes != shared.waiting_bytes) return "the waiting slabs are miscounted";
  if (shared.warm_bytes > kRetainedFreeBytes) return "more free slabs kept than the bound";
  if (shared.waiting_bytes > kWaitingBytes) return "more slabs wait than their bound";
  if (!h) return {};

  // What other threads freed for this heap and it has not collected yet, by slab.
  std::unordered_map<const Slab*, std::size_t> pending;
  Slot* remote = h->remote.exchange(nullptr, std::memory_order_acquire);
  Slot* last = nullptr;
  for (Slot* s = remote; s; s = NextOf(s)) {
    ++pending[SlabOf(s)];
    last = s;
  }
  if (remote) {  // put back in front of what arrived meanwhile
    Slot* head = h->remote.load(std::memory_order_relaxed);
    do {
      SetNext(last, head);
    } while (!h->remote.compare_exchange_weak(head, remote, std::memory_order_release,
                                              std::memory_order_relaxed));
  }

  std::size_t partial_seen = 0;
  for (const Region* r : shared.regions) {
    if (r->in_transit) continue;
    for (std::size_t i = 0; i < kSlabsPerRegion; ++i) {
      if (r->free_bits >> i & 1) continue;
      auto* s = reinterpret_cast<Slab*>(r->base + i * kSlabBytes);
      Heap* owner = s->owner.load(std::memory_order_relaxed);
      if (!owner) return "a slab in use has no owner";
      if (owner != h) continue;
      const std::size_t c = s->size_class;
      if (c >= kClasses || s->region != r) return "a slab's header is damaged";
      char* const first = SlotsOf(s);
      if (s->end != first + CapacityOf(c) * StrideOf(c) || s->bump < first || s->bump > s->end ||
          (s->bump - first) % StrideOf(c))
        return "a slab's bump pointer is out of place";
      std::size_t free = 0;
      for (Slot* f = s->free; f; f = NextOf(f)) {
        const char* at = reinterpret_cast<const char*>(f);
        if (SlabOf(f) != s || at < first || at >= s->bump || (at - first) % StrideOf(c))
          return "a free slot is not one of its slab's";
        if (++free > CapacityOf(c)) return "a slab's free list loops";
      }
      const auto it = pending.find(s);
      const std::size_t away = it == pending.end() ? 0 : it->second;
      const auto carved = static_cast<std::size_t>(s->bump - first) / StrideOf(c);
      // used counts what is on the remote list too: the owner has not taken it back yet.
      if (free + s->used != carved || away > s->used) return "a slab's slots are miscounted";
      const bool current = h->current[c] == s;
      if (current != (s->state == State::kCurrent))
        return "a slab is current or not without its heap saying so";
      switch (s->state) {
        case State::kCurrent:
          break;
        case State::kFull:
          if (s->free || s->bump != s->end) return "a full slab has room";
          break;
        case State::kPartial:
          ++partial_seen;
          if (!s->free || s->bump != s->end || !s->used) return "a partial slab is not partial";
          break;
        default:
          return "a slab's state is unknown";
      }
      if (!s->used && s->state != State::kCurrent) return "an empty slab stays owned";
    }
  }
  std::size_t partial_listed = 0;
  for (std::size_t c = 0; c < kClasses; ++c) {
    const Slab* prev = nullptr;
    for (const Slab* s = h->partial[c]; s; prev = s, s = s->next) {
      if (s->prev != prev || s->size_class != c || s->state != State::kPartial ||
          s->owner.load(std::memory_order_relaxed) != h)
        return "a partial list is broken";
      if (++partial_listed > partial_seen) return "a partial list loops or holds strangers";
    }
  }
  if (partial_listed != partial_seen) return "a partial slab is not listed";
  return {};
}

}  // namespace

std::string CheckSlot(const void* p) {
  const Slab* s = SlabOf(p);
  if (!s->owner.load(std::memory_order_relaxed)) return "a node lies in a free slab";
  const std::size_t c = s->size_class;
  const char* first = reinterpret_cast<const char*>(s) + kHeaderBytes;
  const char* at = static_cast<const char*>(p);
  if (c >= kClasses || at < first || (at - first) % StrideOf(c) ||
      at >= first + CapacityOf(c) * StrideOf(c))
    return "a node is not a slot of its slab";
  // Another thread's slab moves its bump pointer as it allocates.
  if (s->owner.load(std::memory_order_relaxed) == t_heap && at >= s->bump)
    return "a node lies where its slab has handed nothing out";
  return {};
}

}  // namespace dom

namespace internal {

std::string CheckPools() { return dom::CheckPool(); }

PoolSlabs CountPoolSlabs() noexcept {
  dom::Shared& shared = dom::GetShared();
  std::lock_guard<std::mutex> guard(shared.mutex);
  PoolSlabs counts{};
  for (const dom::Region* r : shared.regions) {
    if (r->in_transit) {
      counts.returned += dom::kSlabsPerRegion;
      continue;
    }
    const auto free = static_cast<std::size_t>(__builtin_popcountll(r->free_bits));
    const auto cold = static_cast<std::size_t>(__builtin_popcountll(r->cold_bits));
    counts.owned += dom::kSlabsPerRegion - free;
    counts.free += free - cold;
    counts.returned += cold;
  }
  return counts;
}

}  // namespace internal
}  // namespace nexloS
