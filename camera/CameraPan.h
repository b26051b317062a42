#pragma once
// Sways its object slowly between x = 0 and x = 1, pausing at each end.
#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace rr {

class CameraPan : public Component {
 public:
  void Start() override;

 private:
  Routine Pan();
};

}  // namespace rr
