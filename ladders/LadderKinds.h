#pragma once
// What the chunk generator and the level generator share: a ladder template for
// each cell code, how a ladder enters at the top of a column, and how the column
// for the next one is picked.
#include <array>
#include <cstddef>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "ladders/Ladder.h"

namespace rr {

struct LadderKinds {
  TemplateRef slowLad, medLad, fastLad, slideUpLad, snake, revLad, followLad;

  // 1 slow, 2 medium, 3 fast, 4 slide-up, 5 snake, 6 reverse; any other code follows.
  const TemplateRef& TemplateFor(int code) const;

  // A ladder of cell `code` in column `col`, three half-views above the highest
  // the camera has been, a child of the generator's object and carrying the code.
  // Nothing when there is no template, or (logged under `who`) when it has no ladder.
  Ladder* SpawnAtTop(Component& generator, const char* who, int col, int code) const;
};

// The column for the next spawn, walking the seven columns from `start`: an empty
// column at once; one whose top ladder `takeAtOnce(ladder, y)` accepts; one whose
// top ladder is below `line`, with chance `chance` times k squared at the k-th
// column walked (one `draw()` a ladder); else the one with the lowest top ladder,
// the later on ties.
template <class Draw, class TakeAtOnce>
int PickColumn(const std::array<Ref<Ladder>, 7>& tops, int start, float chance, float line, Draw&& draw,
               TakeAtOnce&& takeAtOnce) {
  int result = start;
  for (int k = 0; k < 7; ++k) {
    const int j = (start + k) % 7;
    const Ladder* l = tops[static_cast<size_t>(j)].Get();
    if (!l) return j;
    const float y = l->transform().position().y;
    if (takeAtOnce(*l, y)) return j;
    const float r = draw();
    if (r < chance * static_cast<float>(k * k) && y < line) return j;
    const Ladder* best = tops[static_cast<size_t>(result)].Get();
    if (!best || y <= best->transform().position().y) result = j;
  }
  return result;
}

}  // namespace rr
