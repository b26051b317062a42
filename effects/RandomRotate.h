#pragma once
// A restless spin: fresh random turn rates about the object's own axes each frame.
#include "engine/core/Component.h"

namespace rr {

class RandomRotate : public Component {
 public:
  // Top turn rates, degrees per second, about x, y and z.
  static constexpr float kMaxX = 230.43f;
  static constexpr float kMaxY = 150.52f;
  static constexpr float kMaxZ = 40.34f;

  void Update() override;
};

}  // namespace rr
