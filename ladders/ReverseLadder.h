#pragma once
// A ladder that turns the view upside down when caught (the player's ladder check does that).
#include "ladders/Ladder.h"

namespace rr {

class ReverseLadder : public Ladder {
 public:
  TemplateRef topSeg;
  TemplateRef bottomSeg;

  void Spawn() override;
};

}  // namespace rr
