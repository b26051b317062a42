#pragma once
// The one owner of the game's sound effects and of the master volume. Each play
// operation applies its own rule about interrupting or restarting its sound.
#include <array>
#include <optional>

#include "engine/audio/Mixer.h"
#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Slider;
class MusicPlayer;

// Editor values (scene data "AudioController"); the defaults are the shipped data's.
struct AudioControllerValues {
  // Shortest real time between two tally ticks: a tick every frame is a buzz.
  float tallyTickInterval = 0.08f;
  // Linear gain of every effect, set before the first frame. The sounds are
  // mastered near full scale; below 1 the mix keeps headroom over the music.
  float effectsVolume = 0.3f;
  // Stereo position of the character's sounds in the outermost columns (0 keeps
  // them centred); columns between lie evenly between.
  float columnPan = 0.6f;
  // Half the width of the field in world units: the outermost columns' distance from the centre.
  float fieldHalfWidth = 3.75f;
  // The tick over each climb step rises a major pentatonic scale step for each
  // tickStep of combo above 1, up to two octaves.
  float tickStep = 0.1f;
  template <class F>
  void Fields(F&& f) {
    f("tallyTickInterval", tallyTickInterval);
    f("effectsVolume", effectsVolume);
    f("columnPan", columnPan);
    f("fieldHalfWidth", fieldHalfWidth);
    f("tickStep", tickStep);
  }
};

class AudioController : public Component, public AudioControllerValues {
 public:
  static inline AudioController* instance = nullptr;

  // scene().services.mixer unless set; null (no audio) makes every play a no-op.
  Mixer* mixer = nullptr;
  Ref<Slider> masterVolumeSlider;
  // The player's music and effects levels (0 to 1, stored as "MusicVolume" and
  // "EffectsVolume"), under the master volume and on top of the mix's own gains.
  Ref<Slider> musicVolumeSlider;
  Ref<Slider> effectsVolumeSlider;
  // Whose column pans the game's sounds (the character); none keeps them centred.
  Ref<GameObject> panSubject;
  // The scene's MusicPlayer unless set.
  Ref<MusicPlayer> music;
  float musicLevel = 1.0f;
  float effectsLevel = 1.0f;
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
  AudioSource tallyTick;  // the game-over tally counting up
  AudioSource tallyDone;  // the chord that ends the tally
  AudioSource climbTick;  // the pip over each climb step, pitched by the combo
  int bumpCount = 0;
  // --volume and --mute: this launch's level, over the stored one and never
  // stored. A muted launch stays silent whatever the slider says.
  std::optional<float> launchVolumeDb;
  bool muted = false;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void PlayClimb(float pitch);
  // The pip of a new rung at this combo: restarts at the combo's step of the scale.
  void PlayClimbTick(float combo);
  // Its playback rate: 1 at combo 1, two octaves (4) at the top of the scale.
  static float TickPitch(float combo, float step);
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
  // One step of the game-over tally; steps closer than tallyTickInterval stay silent.
  void PlayTallyTick();
  // The tally has reached the score: stops the ticks and plays the closing chord.
  void PlayTallyDone();
  // The slider's 0 to 1 against the mixer's decibels: 0 dB at the top, -50 dB
  // just above the bottom, silence (-80 dB) at the bottom.
  static float SliderToDb(float v);
  static float DbToSlider(float db);
  // The stereo position for a sound at world x, as the view shows it (a turned
  // view puts the left columns on the right).
  float PanFor(float worldX) const;
  // Applies the slider's value to the mixer and stores the resulting decibels.
  void AdjustVolume();
  // Apply the music and effects sliders and store their levels.
  void AdjustMusic();
  void AdjustEffects();
  // Lowers the music while the game is paused.
  void DuckMusic(bool duck);

 private:
  std::array<AudioSource*, 16> Sources();
  static void Restart(AudioSource& s);
  void ApplyLevels();
  // Sets the source's pan to the subject's column before it plays.
  void Place(AudioSource& s) const;
  void RestartPlaced(AudioSource& s);
  void PlayPlacedUnlessPlaying(AudioSource& s);
  double lastTick_ = -1e9;  // real time of the last audible tally tick
};

}  // namespace rr
