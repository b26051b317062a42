#pragma once
// Plays the music loop for as long as the scene runs: menus and runs alike.
#include "engine/audio/Mixer.h"
#include "engine/core/Component.h"

namespace rr {

// Editor values (scene data "Music"); the defaults are the shipped data's.
struct MusicValues {
  float volume = 0.35f;  // linear, under the effects
  template <class F>
  void Fields(F&& f) {
    f("volume", volume);
  }
};

class MusicPlayer : public Component, public MusicValues {
 public:
  AudioClipPtr clip;

  void Awake() override;
  void Start() override;

  AudioSource source;
};

}  // namespace rr
