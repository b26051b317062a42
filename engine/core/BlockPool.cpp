#include "engine/core/BlockPool.h"

#include <new>

namespace rr {
namespace {

constexpr std::size_t kStep = 16;
constexpr std::size_t kSizes = 64;  // up to 1 KB

struct FreeBlock {
  FreeBlock* next;
};

struct FreeLists {
  FreeBlock* heads[kSizes + 1] = {};
  ~FreeLists() {
    for (FreeBlock*& head : heads) {
      while (head) {
        FreeBlock* next = head->next;
        ::operator delete(head);
        head = next;
      }
    }
  }
};

thread_local FreeLists lists;

std::size_t SizeClass(std::size_t size) { return (size + kStep - 1) / kStep; }

}  // namespace

void* TakeBlock(std::size_t size) {
  const std::size_t c = SizeClass(size);
  if (c == 0 || c > kSizes) return ::operator new(size);
  if (FreeBlock* b = lists.heads[c]) {
    lists.heads[c] = b->next;
    return b;
  }
  return ::operator new(c * kStep);
}

void GiveBlock(void* block, std::size_t size) noexcept {
  if (!block) return;
  const std::size_t c = SizeClass(size);
  if (c == 0 || c > kSizes) {
    ::operator delete(block);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = lists.heads[c];
  lists.heads[c] = b;
}

}  // namespace rr
