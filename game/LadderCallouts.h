#pragma once
// Onboarding: the first time each special ladder comes into view during a run,
// one line on the in-game screen says what it does. Once per install: the kinds
// already explained are stored as "seenLadders".
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Handle.h"

namespace rr {

class Settings;
class Text;

// Editor values (scene data "LadderCallouts"); the defaults are the shipped data's.
struct CalloutValues {
  float showTime = 3.5f;  // seconds of world time a line stays
  float fadeTime = 0.5f;  // of which the last fade it out
  template <class F>
  void Fields(F&& f) {
    f("showTime", showTime);
    f("fadeTime", fadeTime);
  }
};

class LadderCallouts : public Component, public CalloutValues {
 public:
  // One bit per special kind, as stored.
  enum Kind : int { SLIDE_UP = 1, SNAKE = 2, REVERSE = 4, FOLLOW = 8, ALL = 15 };

  // The objects whose children are the world's ladders (the generators).
  std::vector<Ref<GameObject>> worlds;
  Ref<Text> text;

  void Start() override;
  void Update() override;

  // The kind a ladder root's tag names; 0 for the plain ones. Every ladder is asked
  // each frame until all kinds are seen: the length tells most tags apart at once.
  static int KindOf(std::string_view tag) {
    switch (tag.size()) {
      case 5: return tag == "slide" ? SLIDE_UP : tag == "Snake" ? SNAKE : 0;
      case 6: return tag == "Follow" ? FOLLOW : 0;
      case 7: return tag == "Reverse" ? REVERSE : 0;
      default: return 0;
    }
  }
  // The line for one kind.
  static const char* Line(int kind);
  // The kinds explained on this install. Anything but a set of known bits reads
  // as none: a damaged value explains the ladders again rather than never.
  static int Seen(const Settings& st);

  int seen() const { return seen_; }
  // The kind on screen now; 0 when none.
  int showing() const { return showing_; }

 private:
  void Show(int kind);
  void Hide();
  int seen_ = 0;
  int showing_ = 0;
  float left_ = 0;
};

}  // namespace rr
