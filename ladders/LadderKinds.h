#pragma once
// What the chunk generator and the level generator share: a ladder template for
// each cell code, and how a ladder enters at the top of a column.
#include "engine/core/Component.h"
#include "engine/core/Scene.h"

namespace rr {

class Ladder;

struct LadderKinds {
  TemplateRef slowLad, medLad, fastLad, slideUpLad, snake, revLad, followLad;

  // 1 slow, 2 medium, 3 fast, 4 slide-up, 5 snake, 6 reverse; any other code follows.
  const TemplateRef& TemplateFor(int code) const;

  // A ladder of cell `code` in column `col`, three half-views above the highest
  // the camera has been, a child of the generator's object and carrying the code.
  // Nothing when there is no template, or (logged under `who`) when it has no ladder.
  Ladder* SpawnAtTop(Component& generator, const char* who, int col, int code) const;
};

}  // namespace rr
