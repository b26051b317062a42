/*
 * Hands out slot ids, reusing the most recently released index first; a release moves the slot's
 * generation on, so the id just released no longer tests alive.
 */
#include "engine/core/Handle.h"

namespace rr {

SlotTable::Id SlotTable::Allocate() {
  std::vector<uint32_t>& generations = shared_->generations;
  if (!free_.empty()) {
    const uint32_t index = free_.back();
    free_.pop_back();
    return {index, generations[index]};
  }
  generations.push_back(1);
  return {static_cast<uint32_t>(generations.size() - 1), 1};
}

void SlotTable::Release(Id id) {
  if (!Alive(id)) return;
  uint32_t& g = shared_->generations[id.index];
  g = (g == UINT32_MAX) ? 1 : g + 1;  // generation 0 stays reserved for "none"
  free_.push_back(id.index);
}

}  // namespace rr
