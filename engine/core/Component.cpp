#include "engine/core/Component.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace rr {

Transform& Component::transform() const { return gameObject_->transform(); }
Scene& Component::scene() const { return gameObject_->scene(); }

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
  if (!name.empty()) scene().StopRoutines(*this, name);
}
void Component::StopAllRoutines() { scene().StopRoutines(*this, {}); }
bool Component::IsRoutineRunning(std::string_view name) const { return scene().IsRoutineRunning(*this, name); }

void Component::DestroySelf() { scene().Destroy(this); }

}  // namespace rr
