#pragma once
// The in-game meter beside the combo figure: how far the combo has come from 1
// toward its cap (which grows with difficulty), in whole pixels of the bar.
#include <functional>

#include "engine/core/Component.h"

namespace rr {

class ComboMeter : public Component {
 public:
  int width = 36;  // pixels of the full bar
  // The filled pixels, 0 to width, and whether the combo is at its cap.
  int filled = 0;
  bool full = false;
  // Told of each change, to redraw the bar.
  std::function<void(int filled, bool full)> onChange;

  // The pixels a combo fills under a cap.
  static int Filled(float combo, float cap, int width);
  void LateUpdate() override;
};

}  // namespace rr
