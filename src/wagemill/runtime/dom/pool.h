// Fixed-size slots for nodes and short strings, carved from 64 KiB slabs that each thread owns
// while it uses them, so building and freeing a tree takes no lock. A slot freed by another
// thread goes back to its slab's owner; a thread that ends leaves its slabs to the next thread
// that starts; a slab whose slots are all free returns to a process-wide set and is reused
// lowest address first, so that a document freed whole leaves room that rebuilds contiguous
// trees; free slabs past kRetainedFreeBytes go back to the system. The invariants, and how
// AddressSanitizer is told, are in pool.cpp.
#ifndef WAGEMILL_RUNTIME_DOM_POOL_H_
#define WAGEMILL_RUNTIME_DOM_POOL_H_

#include <cstddef>
#include <string>

namespace nexloS {
namespace dom {

// Sizes (multiples of 8, up to kMaxSlot) have a pool each; larger ones go to malloc.
constexpr std::size_t kMaxSlot = 72;  // an element
constexpr std::size_t kSlabBytes = 64 * 1024;
// Free slabs the process keeps ready for reuse; what is freed past this goes back to the
// system, so a service that once held a huge document does not keep its memory for ever.
constexpr std::size_t kRetainedFreeBytes = std::size_t{64} << 20;

// Memory for size bytes, aligned for any node; throws _com_error E_OUTOFMEMORY on failure.
void* AllocateSlot(std::size_t size);
// Gives back memory that AllocateSlot returned for the same size, on any thread.
void FreeSlot(void* p, std::size_t size) noexcept;

// For the tree checker: whether p is a slot handed out (empty when it is, else what is wrong).
std::string CheckSlot(const void* p);

}  // namespace dom

namespace internal {

// Where the pools' slabs stand, for the tests and benchmarks of long-running use.
struct PoolSlabs {
  std::size_t owned;     // held by threads, live or ended (their slots in use or free)
  std::size_t free;      // free and kept ready (at most kRetainedFreeBytes of them)
  std::size_t returned;  // free and given back to the system, or never touched
};
PoolSlabs CountPoolSlabs() noexcept;
// For the fuzzers and tests, after each step: the first broken invariant of the calling
// thread's slabs and of the process-wide set, or empty when all hold. Changes nothing a host
// can see; linear in the slabs the process has.
std::string CheckPools();

}  // namespace internal
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_POOL_H_
