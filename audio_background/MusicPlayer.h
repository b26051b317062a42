#pragma once
// Plays the music loop for as long as the scene runs: menus and runs alike.
#include "engine/audio/Mixer.h"
#include "engine/core/Component.h"

namespace rr {

// Editor values (scene data "Music"); the defaults are the shipped data's.
struct MusicValues {
  float volume = 0.35f;  // linear, under the effects
  float duckedGain = 0.4f;  // the music's share while the game is paused
  template <class F>
  void Fields(F&& f) {
    f("volume", volume);
    f("duckedGain", duckedGain);
  }
};

class MusicPlayer : public Component, public MusicValues {
 public:
  AudioClipPtr clip;

  void Awake() override;
  void Start() override;
  // Sets the source to volume × the player's level (× duckedGain when ducked).
  void ApplyVolume();

  float level = 1.0f;
  bool ducked = false;

  AudioSource source;
};

}  // namespace rr
