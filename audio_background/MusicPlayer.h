#pragma once
// Plays the music loop for as long as the scene runs: menus and runs alike.
#include "engine/audio/Mixer.h"
#include "engine/core/Component.h"

namespace rr {

// Editor values (scene data "Music"); the defaults are the shipped data's.
struct MusicValues {
  float volume = 0.35f;  // linear, under the effects
  float duckedGain = 0.4f;  // the music's share while the game is paused
  // During a run the music plays faster (and so higher) as the world's pace
  // from combo and difficulty grows: this much playback rate per unit of it,
  // at most maxLift, gliding there over about liftTime seconds.
  float liftPerSpeed = 0.03f;
  float maxLift = 0.12f;
  float liftTime = 1.5f;
  template <class F>
  void Fields(F&& f) {
    f("volume", volume);
    f("duckedGain", duckedGain);
    f("liftPerSpeed", liftPerSpeed);
    f("maxLift", maxLift);
    f("liftTime", liftTime);
  }
};

class MusicPlayer : public Component, public MusicValues {
 public:
  AudioClipPtr clip;

  void Awake() override;
  void Start() override;
  void Update() override;
  // The playback rate the music is heading for: 1 outside a run.
  float LiftTarget() const;
  // Sets the source to volume × the player's level (× duckedGain when ducked).
  void ApplyVolume();

  float level = 1.0f;
  bool ducked = false;
  float rate = 1.0f;  // the playback rate now

  AudioSource source;
};

}  // namespace rr
