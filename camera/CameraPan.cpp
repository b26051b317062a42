/*
 * One endless coroutine drives the motion, testing the object's own x each frame to decide when a
 * leg ends.
 */
#include "camera/CameraPan.h"

#include <glm/glm.hpp>

#include "engine/core/Scene.h"
#include "engine/core/Transform.h"

namespace rr {

void CameraPan::Start() { StartRoutine("Pan", Pan()); }

Routine CameraPan::Pan() {
  co_await WaitSeconds{2};
  while (true) {
    while (transform().position().x < 1) {
      transform().Translate(glm::vec3(0.2f * scene().time.deltaTime, 0, 0));
      // Without this yield the loop would finish the whole leg within one frame.
      co_await NextFrame{};
    }
    co_await WaitSeconds{2};
    while (transform().position().x > 0) {
      transform().Translate(glm::vec3(-0.2f * scene().time.deltaTime, 0, 0));
      co_await NextFrame{};
    }
    co_await WaitSeconds{2};
  }
}

}  // namespace rr
