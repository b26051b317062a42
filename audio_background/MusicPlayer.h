#pragma once
// Plays the music loop for as long as the scene runs: menus and runs alike.
#include "engine/audio/Mixer.h"
#include "engine/core/Component.h"

namespace rr {

class MusicPlayer : public Component {
 public:
  AudioClipPtr clip;
  float volume = 0.7f;  // linear, under the effects

  void Awake() override;
  void Start() override;

  AudioSource source;
};

}  // namespace rr
