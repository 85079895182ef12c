// Fixed-size slots for nodes and short strings, carved from 64 KiB slabs. Each thread keeps its
// own free list per size, so building and freeing a tree takes no lock; a slot freed on one
// thread is reused by that thread, and a thread that ends hands its free slots to a shared list
// for the others, whether it allocated them or only freed them (a document built on one thread
// and released on another). The invariants, and how AddressSanitizer is told, are in pool.cpp.
// Slabs are kept for reuse, never returned: a process that once held a large document keeps that
// memory for the next one, as a general-purpose allocator would.
#ifndef WAGEMILL_RUNTIME_DOM_POOL_H_
#define WAGEMILL_RUNTIME_DOM_POOL_H_

#include <cstddef>

namespace nexloS {
namespace dom {

// Sizes (multiples of 8, up to kMaxSlot) have a pool each; larger ones go to malloc.
constexpr std::size_t kMaxSlot = 72;  // an element

// Memory for size bytes, aligned for any node; throws _com_error E_OUTOFMEMORY on failure.
void* AllocateSlot(std::size_t size);
// Gives back memory that AllocateSlot returned for the same size.
void FreeSlot(void* p, std::size_t size) noexcept;

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_POOL_H_
