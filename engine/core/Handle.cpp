#include "engine/core/Handle.h"

namespace rr {

SlotTable::Id SlotTable::Allocate() {
  if (!free_.empty()) {
    const uint32_t index = free_.back();
    free_.pop_back();
    return {index, generations_[index]};
  }
  generations_.push_back(1);
  return {static_cast<uint32_t>(generations_.size() - 1), 1};
}

void SlotTable::Release(Id id) {
  if (!Alive(id)) return;
  uint32_t& g = generations_[id.index];
  g = (g == UINT32_MAX) ? 1 : g + 1;  // generation 0 stays reserved for "none"
  free_.push_back(id.index);
}

}  // namespace rr
