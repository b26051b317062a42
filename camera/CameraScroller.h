#pragma once
// Keeps the climb in view: settles at the rest position between runs, drifts
// upward with the pace during a run, catches up with the character when he
// climbs high, and rolls the view upside down on request.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Routine.h"

namespace rr {

class MovementController;
class SpriteRenderer;

class CameraScroller : public Component {
 public:
  Ref<MovementController> player;
  float maxY = 1;      // highest camera height of the run
  bool moved = false;  // the camera has caught up with the character in this run
  // Drawn over the world: with reduced motion the half turn is a fade through
  // it instead of a spin (its alpha is the fade).
  Ref<SpriteRenderer> fade;

  void Start() override;
  void Update() override;
  // Starts the half turn unless one is running.
  void Rotate();
  bool isRotating() const { return rotating; }

 private:
  Routine RotateAux();
  void SetFade(float alpha);
  float time = 2;
  float scrollY = 0;
  bool rotating = false;
};

}  // namespace rr
