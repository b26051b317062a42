#include "engine/core/BlockPool.h"

#include <new>

namespace rr {
namespace {

constexpr std::size_t kStep = 16;
constexpr std::size_t kSizes = 64;        // up to 1 KB
// An empty list is refilled with a chunk this big, twice the last one of its size
// up to the largest: a growing game asks the heap a few times, not once per 16 KB.
constexpr std::size_t kChunkBytes = 16384;
constexpr unsigned kMaxDoublings = 4;  // 256 KB

struct FreeBlock {
  FreeBlock* next;
};

// A chunk starts with this header; its blocks follow, 16-byte aligned on 32- and
// 64-bit targets alike.
struct alignas(16) Chunk {
  Chunk* next;
};
static_assert(sizeof(Chunk) % kStep == 0);

// Chunks are cut from one reserve, made with the thread's first block (a scene's
// build), so that a game still growing after its start asks the heap nothing in
// its frames: a long run's chunks come to about 2 MB. Pages of the reserve no
// chunk has reached stay untouched. Past its end, chunks come from the heap.
constexpr std::size_t kReserveBytes = std::size_t{4} << 20;

struct FreeLists {
  FreeBlock* heads[kSizes + 1] = {};
  unsigned char doublings[kSizes + 1] = {};
  Chunk* chunks = nullptr;  // from the heap
  char* reserve = static_cast<char*>(::operator new(kReserveBytes, std::align_val_t{alignof(Chunk)}));
  std::size_t reserveUsed = 0;
  // A scene is built, run and torn down on one thread, so its blocks are all
  // back before the thread ends and its chunks can go.
  ~FreeLists() {
    while (chunks) {
      Chunk* next = chunks->next;
      ::operator delete(chunks);
      chunks = next;
    }
    ::operator delete(reserve, std::align_val_t{alignof(Chunk)});
  }
};

thread_local FreeLists lists;

std::size_t SizeClass(std::size_t size) { return (size + kStep - 1) / kStep; }

// Refills the empty list of class c with one chunk's worth of blocks and takes one.
// A game that grows then asks the heap once per chunk rather than once per spawn.
void* Refill(std::size_t c) {
  const std::size_t block = c * kStep;
  const std::size_t bytes = kChunkBytes << lists.doublings[c];
  if (lists.doublings[c] < kMaxDoublings) ++lists.doublings[c];
  const std::size_t count = bytes / block > 0 ? bytes / block : 1;
  char* first;
  if (lists.reserveUsed + count * block <= kReserveBytes) {
    first = lists.reserve + lists.reserveUsed;
    lists.reserveUsed += count * block;  // a multiple of 16
  } else {
    auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + count * block));
    chunk->next = lists.chunks;
    lists.chunks = chunk;
    first = reinterpret_cast<char*>(chunk + 1);
  }
  for (std::size_t i = count; i-- > 1;) {
    auto* b = reinterpret_cast<FreeBlock*>(first + i * block);
    b->next = lists.heads[c];
    lists.heads[c] = b;
  }
  return first;
}

}  // namespace

void* TakeBlock(std::size_t size) {
  const std::size_t c = SizeClass(size);
  if (c == 0 || c > kSizes) return ::operator new(size);
  if (FreeBlock* b = lists.heads[c]) {
    lists.heads[c] = b->next;
    return b;
  }
  return Refill(c);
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
