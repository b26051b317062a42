#pragma once
// Blocks of memory for what a game spawns and removes all the time (objects,
// components, their small lists): freed blocks wait in per-thread lists by size,
// and the next spawn takes them again instead of asking the heap; an empty list
// is refilled a chunk at a time. Lists are per thread because scenes are; a block
// goes back on the thread that took it, before that thread ends.
#include <cstddef>

namespace rr {

// A block of at least `size` bytes, 16-byte aligned; from the heap above 1 KB.
void* TakeBlock(std::size_t size);
// Back to the lists; `size` as asked of TakeBlock.
void GiveBlock(void* block, std::size_t size) noexcept;

// For standard containers whose memory should come from the blocks.
template <class T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) {}  // NOLINT: converting, as allocators are
  T* allocate(std::size_t n) { return static_cast<T*>(TakeBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { GiveBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BlockAllocator<U>&) const {
    return true;
  }
};

}  // namespace rr
