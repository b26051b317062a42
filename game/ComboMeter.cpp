/*
 * Turns the player's combo into a bar length each frame and calls onChange only when the length or
 * the at-cap flag changes.
 */
#include "game/ComboMeter.h"

#include <algorithm>
#include <cmath>

#include "game/GameManager.h"
#include "player/MovementController.h"

namespace rr {

int ComboMeter::Filled(float combo, float cap, int width) {
  if (!(cap > 1) || !std::isfinite(combo)) return 0;
  const float share = std::clamp((combo - 1) / (cap - 1), 0.0f, 1.0f);
  // A combo of 2.5 under a cap of 5 is a share of 0.375, so 13.5 of 36 pixels, rounded to 14.
  return static_cast<int>(std::floor(share * static_cast<float>(width) + 0.5f));
}

void ComboMeter::LateUpdate() {
  const GameManager* gm = GameManager::instance;
  const MovementController* p = gm ? gm->player.Get() : nullptr;
  const float combo = p ? p->combo : 1.0f;
  const float cap = p ? p->maxCombo : 1.0f;
  const int now = Filled(combo, cap, width);
  const bool atCap = p && combo >= cap;
  if (now == filled && atCap == full) return;
  filled = now;
  full = atCap;
  if (onChange) onChange(filled, full);
}

}  // namespace rr
