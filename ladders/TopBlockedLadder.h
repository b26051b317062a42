/*
 * Declares a ladder whose first segment comes from its own template.
 */
#pragma once
#include "ladders/Ladder.h"

namespace rr {

class TopBlockedLadder : public Ladder {
 public:
  TemplateRef topLadderSeg;

  void Start() override;
  void Spawn() override;
};

}  // namespace rr
