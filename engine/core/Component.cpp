/*
 * Hands out class ids, records cast results, and passes a component's enabling, routines and
 * removal on to its scene. The scene is reached through the owning object, so those calls need an
 * attached component.
 */
#include "engine/core/Component.h"

#include <atomic>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace rr {

uint32_t NewComponentTypeId() {
  // Starts at 1 because a typeId_ of 0 means unknown.
  static std::atomic<uint32_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void ComponentCasts::Learn(uint32_t target, uint32_t type, bool is) {
  if (target < kFlat && type < kFlat) {
    flat_[target * kFlat + type] = is ? kIs : kIsNot;
    return;
  }
  if (target >= known_.size()) known_.resize(target + 1);
  std::vector<uint8_t>& row = known_[target];
  // New cells read as unknown, so Cast still asks the RTTI for those pairs.
  if (type >= row.size()) row.resize(type + 1, kUnknown);
  row[type] = is ? kIs : kIsNot;
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  scene().NotifyEnabledChanged(*this);
}

bool Component::isActiveAndEnabled() const { return enabled_ && gameObject_->activeInHierarchy(); }

void Component::StartRoutine(std::string name, Routine routine) {
  scene().StartRoutine(*this, std::move(name), std::move(routine));
}
void Component::StopRoutine(std::string_view name) {
  // StopAllRoutines passes the empty name, so an empty one here must not reach the scene.
  if (!name.empty()) scene().StopRoutines(*this, name);
}
void Component::StopAllRoutines() { scene().StopRoutines(*this, {}); }
bool Component::IsRoutineRunning(std::string_view name) const { return scene().IsRoutineRunning(*this, name); }

void Component::DestroySelf() { scene().Destroy(this); }

}  // namespace rr
