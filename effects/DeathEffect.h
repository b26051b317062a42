#pragma once
// How a death looks, drawn only (the world, its traces and replays are untouched):
// the picture holds for a moment, the climber pops back up from the bottom of the
// view in its falling pose and tumbles out, and the ladders and coins the clean-up
// removed slide down out of the view instead of vanishing in one frame. With
// reduced motion the climber does not spin and the ladders fade where they stand.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/render/Texture.h"

namespace rr {

class SpriteRenderer;

// Editor values (scene data "DeathEffect"); the defaults are the shipped data's.
struct DeathEffectValues {
  float hitStop = 0.08f;       // real seconds the picture holds at the death
  float ladderGravity = 70;    // units/s² the removed ladders slide away with
  float ladderStagger = 0.03f; // s between a column starting and its neighbour's
  float fadeTime = 0.35f;      // reduced motion: the ladders fade out over this long
  float fallPop = 9;           // units/s the climber pops up from the view's bottom edge
  float fallGravity = 30;      // units/s² pulling it back down
  float fallSpin = 540;        // degrees/s it tumbles (none with reduced motion)
  float frameTime = 0.08f;     // s per frame of the falling pose
  template <class F>
  void Fields(F&& f) {
    f("hitStop", hitStop);
    f("ladderGravity", ladderGravity);
    f("ladderStagger", ladderStagger);
    f("fadeTime", fadeTime);
    f("fallPop", fallPop);
    f("fallGravity", fallGravity);
    f("fallSpin", fallSpin);
    f("frameTime", frameTime);
  }
};

// Sits on the game manager's object, so the death invoked there reaches it
// after the manager's own clean-up.
class DeathEffect : public Component, public DeathEffectValues {
 public:
  // The falling pose's frames, shown in turn.
  std::vector<Sprite> fallFrames;

  void Awake() override;
  void LateUpdate() override;
  void OnPlayerDeath();

  // Pieces still on their way out (the climber among them), for tests.
  size_t pieceCount() const { return pieces_.size(); }

 private:
  struct Piece {
    Ref<GameObject> object;
    Ref<SpriteRenderer> sr;
    float delay = 0;   // seconds before it starts moving
    float speed = 0;   // along the view's up (negative: falling)
    // Where it is in the view (along its right and up from its centre) and its
    // depth: the pieces keep to the view while the camera settles after a death.
    glm::vec2 view{0};
    float z = 0;
    float alpha = 1;   // its colour's own opacity
    bool climber = false;
  };
  // The pictures of what is being removed (ladders and coins), and a sliding copy of one.
  void Collect(GameObject& o, bool removed, std::vector<SpriteRenderer*>& out);
  void Copy(const SpriteRenderer& sr, float deathColumn);
  void Finish(Piece& p);
  // The piece's place in the world from its place in the view.
  void Put(const Piece& p) const;

  std::vector<Piece> pieces_;
  glm::vec3 lastPosition_{0};  // the character's, while a run is on
  bool reduced_ = false;
  float age_ = 0;
};

}  // namespace rr
