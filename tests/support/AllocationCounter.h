#pragma once
// Counts every global operator new of the program it is linked into, so tests and
// benchmarks can prove that a hot path allocates nothing. Link AllocationCounter.cpp
// into the binary; it replaces the global allocator.
namespace rr::test {

long Allocations();
// Called on every allocation after the count, on the allocating thread (null: none).
// It must not allocate itself or it is called again.
void SetAllocationHook(void (*hook)());

}  // namespace rr::test
