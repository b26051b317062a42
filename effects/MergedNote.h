#pragma once
// One "+N" note for the coins a climber picks up in quick succession: each coin
// adds its value to the note showing instead of stacking a new one, and the note
// sits beside the climber, toward the middle of the view, never on its head.
#include <string>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Text;

// Editor values (scene data "MergedNote"); the defaults are the shipped data's.
struct MergedNoteValues {
  float mergeTime = 0.9f;  // a coin this soon after the last adds to its note
  float life = 1.1f;       // seconds a note shows after its last coin
  float fadeTime = 0.3f;   // the last part of its life, fading out
  float rise = 0.8f;       // units it drifts up over its life
  float offsetX = 1.2f;    // units beside the climber
  float offsetY = 0.3f;    // units above its middle
  float popScale = 1.6f;   // its size just after a coin, easing back to 1
  float popTime = 0.15f;
  float fontSize = 1;
  template <class F>
  void Fields(F&& f) {
    f("mergeTime", mergeTime);
    f("life", life);
    f("fadeTime", fadeTime);
    f("rise", rise);
    f("offsetX", offsetX);
    f("offsetY", offsetY);
    f("popScale", popScale);
    f("popTime", popTime);
    f("fontSize", fontSize);
  }
};

// Sits on the coins' parent (the coin generator), where a coin finds it.
class MergedNote : public Component, public MergedNoteValues {
 public:
  Ref<GameObject> follow;   // the climber the note stays beside
  glm::vec4 color{1, 0.85f, 0.3f, 1};

  // A coin of this value was picked up.
  void Add(int value);
  void LateUpdate() override;

  // The note showing (none between notes), and what it says.
  const Text* note() const { return text_.Get(); }
  int total() const { return total_; }

 private:
  void Place();
  Ref<Text> text_;
  int total_ = 0;
  float age_ = 0;  // seconds since the last coin
  float side_ = 1; // which side of the climber, chosen when a note opens
};

}  // namespace rr
