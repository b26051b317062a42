#pragma once
// The one owner of the game's sound effects and of the master volume. Each play
// operation applies its own rule about interrupting or restarting its sound.
#include "engine/audio/Mixer.h"
#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Slider;

class AudioController : public Component {
 public:
  static inline AudioController* instance = nullptr;

  // scene().services.mixer unless set; null (no audio) makes every play a no-op.
  Mixer* mixer = nullptr;
  Ref<Slider> masterVolumeSlider;
  // Sources still inert at creation are made from the mixer then; a scene builder
  // may also make them itself (mixer->CreateSource()) and set their clips.
  AudioSource climbing;
  AudioSource backgroundBump;
  AudioSource comboDone;
  AudioSource jump;
  AudioSource cath;
  AudioSource coin;
  AudioSource death;
  AudioSource boost;
  AudioSource reverse;
  AudioSource snake;
  AudioSource followerSpawn;
  AudioSource followerDeath;
  AudioSource followerGrab;
  int bumpCount = 0;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void PlayClimb(float pitch);
  void PlayComboDone();
  void PlayJump();
  void PlayCatch();
  void PlayCoin();
  void PlayBump();
  void PlayDeath();
  void PlayBoost();
  void PlayReverse();
  void PlaySnake();
  void PlayFollowerSpawn();
  void PlayFollowerDeath();
  void PlayFollowerGrab();
  // Applies the slider's value to the mixer and stores the resulting decibels.
  void AdjustVolume();
  // Sets the master volume directly (command line), keeping the slider in step.
  void SetVolumeDb(float db);

 private:
  static void Restart(AudioSource& s);
  static void PlayUnlessPlaying(AudioSource& s);
};

}  // namespace rr
