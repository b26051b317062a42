/*
 * A ladder that picks its length again at start and has its own top segment.
 */
#pragma once
#include "ladders/Ladder.h"

namespace rr {

class BrokenLadder : public Ladder {
 public:
  TemplateRef ladderTopSeg;

  void Start() override;
  void Spawn() override;
};

}  // namespace rr
