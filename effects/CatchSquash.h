#pragma once
// The climber squashes for a moment as it catches a ladder: wider and shorter,
// springing back. Only its picture (the snapped sprite child) is scaled, never
// its body. Off with reduced motion.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class MovementController;

// Editor values (scene data "CatchSquash"); the defaults are the shipped data's.
struct CatchSquashValues {
  float amount = 0.25f;  // share wider (and shorter) at the catch
  float time = 0.16f;    // seconds to spring back
  template <class F>
  void Fields(F&& f) {
    f("amount", amount);
    f("time", time);
  }
};

class CatchSquash : public Component, public CatchSquashValues {
 public:
  void Start() override;
  void LateUpdate() override;

  // Seconds left of the squash under way (0: none).
  float left() const { return left_; }

 private:
  MovementController* Controller() const;
  Ref<GameObject> art_;
  bool held_ = false;
  float left_ = 0;
};

}  // namespace rr
