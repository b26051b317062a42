#pragma once
// The 3D climber: climbs a ladder rung by rung on its own, rests locked at the
// top or bottom rung, jumps off the top (drag up) or leans off to a side (tap a
// half of the screen; Left/Right and Up on keys), and dies below the view or
// under a brick. Reads the game manager's run state and reports to it by name;
// the game manager never references it.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "game/Layers.h"

namespace rr {

class RigidBody;
class Ladder;
class ParticleEffect;
class SkinnedMeshRenderer;
class Animator;

class PlayerController : public Component {
 public:
  static constexpr float RUNG_OFFSET = 0.427403f;
  static constexpr float RUNG_SPACING = 0.5719f;
  static constexpr float CLIMBER_Z = CHARACTER_Z;

  glm::vec3 leanJumpVel{3, 4, 0};
  glm::vec3 topJumpVel{0, 9, 0};
  std::vector<glm::vec4> skins;
  Ref<SkinnedMeshRenderer> renderer;
  float moveSpeed = 1;
  Ref<Animator> anim;
  float gravity = -20;
  // What a coin object without its own Coin component pays on touching the
  // climber (the game's coins pay their own value).
  int coinValue = 10;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnContact(const Contact& c) override;

  // Starts a life at x: alive, above the view, still, in one of the skins.
  void Reset(int x);
  // Snaps potentialPos to the nearest usable rung (1 .. height-1) of the current
  // ladder, updates atTop and atBot, and returns the rung.
  float LockToRung();

  // Read by tests and the scene.
  bool dead() const { return isDead; }
  bool jumping() const { return isJumping; }
  bool top() const { return atTop; }
  bool bottom() const { return atBot; }
  int touchDelay() const { return delay; }
  Ladder* ladder() const;
  glm::vec3 target() const { return potentialPos; }

 protected:
  void RestPose();
  void TopJump();
  void LeanJump(bool left);
  void SetSkin();
  void SetBool(const char* name, bool v);
  // The ladder segment a ray from `from` along the climber's forward axis meets.
  GameObject* Ray(glm::vec3 from, Ladder** ladder = nullptr) const;

  RigidBody* rb = nullptr;
  Ref<ParticleEffect> dust;
  Ref<Ladder> currentLadder;
  glm::vec3 potentialPos{0};
  glm::vec3 vel{0};
  int delay = 0;
  bool isJumping = false;
  bool isFalling = false;
  bool atTop = false;
  bool atBot = false;
  bool isDead = false;
  bool wasInRun_ = false;
};

}  // namespace rr
