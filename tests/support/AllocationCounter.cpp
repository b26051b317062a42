/*
 * Replaces the global allocation functions with malloc and free, so that plain and array new both
 * raise one atomic counter and then run an optional hook.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};
std::atomic<void (*)()> gHook{nullptr};
}

long rr::test::Allocations() { return gAllocations.load(std::memory_order_relaxed); }
void rr::test::SetAllocationHook(void (*hook)()) { gHook = hook; }

// GCC cannot see that these replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  // Relaxed order is enough, as no other data is published through the count.
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (auto hook = gHook.load(std::memory_order_relaxed)) hook();
  // malloc(0) may return null, which would pass for exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
