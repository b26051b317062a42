#pragma once
// A ladder climbed downward: segments 2 apart, the head (lowest) is its "Top".
#include "ladders/Ladder.h"

namespace rr {

class Snake : public Ladder {
 public:
  TemplateRef headSeg;
  TemplateRef tailSeg;

  void Awake() override;
  void Start() override;
  void Spawn() override;
};

}  // namespace rr
