#pragma once
// Starts a run once the seed is known and again a second after each death, the
// way a player pressing "play" would; quits after a number of deaths. Used by
// --autostart for bots, tests and benchmarks.
#include "engine/core/Component.h"

namespace rr {

class AutoStart : public Component {
 public:
  int runs = -1;              // quit after this many deaths; -1 never
  float restartDelay = 1.0f;  // seconds between a death and the next run start

  void Update() override;
  int deaths() const { return deaths_; }

 private:
  bool started_ = false;
  bool wasInRun_ = false;
  float restartTimer_ = -1;
  int deaths_ = 0;
};

}  // namespace rr
