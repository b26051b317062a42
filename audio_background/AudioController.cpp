/*
 * Plays the game's sound effects and applies the volume settings. Awake claims the single instance
 * and fills in missing sources, then Start loads the stored levels, sets the sliders to match and
 * passes the levels on. The Play methods follow one of two policies: cut the running sound and
 * start again, or ignore the request while it still plays. The Adjust methods go the other way,
 * from slider to sound to settings, under the same keys that Start reads.
 */
#include "audio_background/AudioController.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio_background/MusicPlayer.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"

namespace rr {
namespace {

// The slider spans 50 dB and tops out at the mix's own level: louder would clip.
constexpr float kSliderRangeDb = 50.0f;

// A stored level: damaged or out-of-range values fall back to full or are held to [0, 1].
float StoredLevel(const Settings* settings, const char* key) {
  // Without settings or a stored value the level is full.
  if (!settings || !settings->HasKey(key)) return 1.0f;
  const float v = settings->GetFloat(key, 1.0f);
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
}

}  // namespace

void AudioController::Awake() {
  if (instance && instance != this) {
    // A second controller leaves before it creates any sources, and the first one stays in charge.
    DestroySelf();
    return;
  }
  instance = this;
  if (!mixer) mixer = scene().services.mixer;
  if (!mixer) return;
  // Sources a scene builder already made (with their clips) are kept.
  for (AudioSource* s : Sources()) {
    if (!s->IsValid()) *s = mixer->CreateSource();
  }
}

// Awake and ApplyLevels reach the sources only through this list. A new effect must be added here,
// with the array size raised, or it gets neither a source nor the effects volume.
std::array<AudioSource*, 16> AudioController::Sources() {
  return {&climbing, &backgroundBump, &comboDone, &jump, &cath, &coin, &death, &boost, &reverse,
          &snake, &followerSpawn, &followerDeath, &followerGrab, &tallyTick, &tallyDone, &climbTick};
}

void AudioController::OnDestroy() {
  // The check matters for a duplicate removed in Awake: its destruction must not clear the pointer
  // to the controller that remains.
  if (instance == this) instance = nullptr;
}

void AudioController::ApplyLevels() {
  for (AudioSource* s : Sources()) s->SetVolume(effectsVolume * effectsLevel);
  if (MusicPlayer* m = music.Get()) {
    m->level = musicLevel;
    m->ApplyVolume();
  }
}

void AudioController::Start() {
  Settings* settings = scene().services.settings;
  if (!music.Get()) music = scene().FindComponent<MusicPlayer>();
  musicLevel = StoredLevel(settings, "MusicVolume");
  effectsLevel = StoredLevel(settings, "EffectsVolume");
  if (Slider* s = musicVolumeSlider.Get()) s->value = musicLevel;
  if (Slider* s = effectsVolumeSlider.Get()) s->value = effectsLevel;
  ApplyLevels();
  // A launch volume takes precedence over the stored one. With neither, the master slider is left
  // alone.
  std::optional<float> level = launchVolumeDb;
  if (!level && settings && settings->HasKey("MasterVolume")) {
    // A stored level above the top (older versions went to +15 dB) or a damaged
    // value would clip or make no sense: it is held to the slider's range.
    const float db = settings->GetFloat("MasterVolume");
    level = std::isfinite(db) ? std::clamp(db, -80.0f, 0.0f) : 0.0f;
  }
  if (level) {
    if (mixer && !muted) mixer->SetFloat("volume", *level);
    // The slider shows the level even while muted. The clamp is needed because -80 dB maps to
    // -0.6.
    if (Slider* s = masterVolumeSlider.Get()) {
      // Set without notifying: nothing has changed that would need storing.
      s->value = std::clamp(DbToSlider(*level), s->minValue, s->maxValue);
    }
  }
  if (muted && mixer) mixer->SetFloat("volume", Mixer::kSilenceDb);
}

// Zero is a special case that drops to -80 dB instead of the -50 dB the line would give. Otherwise
// 0.5 gives -25 dB and 1 gives 0 dB.
float AudioController::SliderToDb(float v) { return v == 0 ? -80.0f : kSliderRangeDb * v - kSliderRangeDb; }

float AudioController::DbToSlider(float db) { return (db + kSliderRangeDb) / kSliderRangeDb; }

float AudioController::PanFor(float worldX) const {
  // Also guards the division below; without a width every sound stays centred.
  if (fieldHalfWidth <= 0) return 0;
  float x = worldX;
  if (const Camera* cam = scene().mainCamera) {
    // Along the view's right: a half-turned view mirrors the columns on screen.
    const glm::vec3 right = cam->transform().right();
    x = (worldX - cam->transform().position().x) * right.x;
  }
  // With a half width of 4 and a columnPan of 0.5, a subject 2 units to the right pans to 0.25, or
  // to -0.25 in a half-turned view. Beyond the edge the pan stays at columnPan.
  return std::clamp(x / fieldHalfWidth, -1.0f, 1.0f) * columnPan;
}

void AudioController::Place(AudioSource& s) const {
  const GameObject* o = panSubject.Get();
  // The pan is set just before a sound starts and is not updated while it plays. Without a subject
  // it is centred.
  s.SetPan(o ? PanFor(o->transform().position().x) : 0.0f);
}

void AudioController::Restart(AudioSource& s) {
  if (s.IsPlaying()) s.Stop();
  s.Play();
}

void AudioController::RestartPlaced(AudioSource& s) {
  Place(s);
  Restart(s);
}

void AudioController::PlayPlacedUnlessPlaying(AudioSource& s) {
  // Dropping the request lets the running sound finish, and its pan is not moved midway.
  if (s.IsPlaying()) return;
  Place(s);
  s.Play();
}

void AudioController::PlayClimb(float pitch) {
  // Also silent during comboDone, so a climb cannot start over the sound that just replaced it.
  if (climbing.IsPlaying() || comboDone.IsPlaying()) return;
  climbing.SetPitch(1.0f + pitch);
  Place(climbing);
  climbing.Play();
}

float AudioController::TickPitch(float combo, float step) {
  // Major pentatonic: every step sounds right over the music, whichever comes next.
  static constexpr int kSemitones[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24};
  constexpr int kTop = static_cast<int>(std::size(kSemitones)) - 1;
  int k = 0;
  // A bad step or combo falls back to the first note, which is pitch 1.
  if (step > 0 && std::isfinite(combo)) {
    // A hair over the step: combo values are rounded to hundredths.
    k = static_cast<int>(std::floor(std::clamp((combo - 1) / step + 1e-3f, 0.0f, static_cast<float>(kTop))));
  }
  return std::exp2(static_cast<float>(kSemitones[k]) / 12.0f);
}

void AudioController::PlayClimbTick(float combo) {
  climbTick.SetPitch(TickPitch(combo, tickStep));
  RestartPlaced(climbTick);
}

void AudioController::PlayComboDone() {
  if (comboDone.IsPlaying()) return;
  climbing.Stop();
  Place(comboDone);
  comboDone.Play();
}

void AudioController::PlayJump() { PlayPlacedUnlessPlaying(jump); }

void AudioController::PlayCatch() {
  if (cath.IsPlaying()) return;
  // The catch replaces the jump sound instead of playing over it.
  jump.Stop();
  Place(cath);
  cath.Play();
}

void AudioController::PlayCoin() { RestartPlaced(coin); }

void AudioController::PlayBump() {
  // Successive bumps step down through pitches 1, 0.95, 0.9 and 0.85, then start over.
  backgroundBump.SetPitch(1.0f - 0.05f * static_cast<float>(bumpCount));
  Restart(backgroundBump);
  bumpCount = (bumpCount + 1) % 4;
}

void AudioController::PlayDeath() { PlayPlacedUnlessPlaying(death); }
void AudioController::PlayBoost() { PlayPlacedUnlessPlaying(boost); }
void AudioController::PlayReverse() { RestartPlaced(reverse); }
void AudioController::PlaySnake() { RestartPlaced(snake); }
void AudioController::PlayFollowerSpawn() { RestartPlaced(followerSpawn); }
void AudioController::PlayFollowerDeath() { RestartPlaced(followerDeath); }
void AudioController::PlayFollowerGrab() { RestartPlaced(followerGrab); }

void AudioController::PlayTallyTick() {
  const double now = scene().time.realtimeSinceStartup;
  // Calls that come too soon are dropped without moving lastTick_, so the gap is measured from the
  // last tick played. At an interval of 0.05 s, calls at 0, 0.03 and 0.06 s play the first and
  // third.
  if (now - lastTick_ < static_cast<double>(tallyTickInterval)) return;
  lastTick_ = now;
  Restart(tallyTick);
}

void AudioController::PlayTallyDone() {
  tallyTick.Stop();
  // Far in the past, so the first tick of the next tally is never held back.
  lastTick_ = -1e9;
  Restart(tallyDone);
}

void AudioController::AdjustVolume() {
  Slider* s = masterVolumeSlider.Get();
  if (!s) return;
  const float db = SliderToDb(s->value);
  // This value is stored when muted or without a mixer: moving the slider then changes the saved
  // level but makes nothing audible.
  float stored = std::clamp(db, -80.0f, 0.0f);
  if (mixer && !muted) {
    mixer->SetFloat("volume", db);
    if (!mixer->GetFloat("volume", stored)) stored = 0;
  }
  if (Settings* settings = scene().services.settings) settings->SetFloat("MasterVolume", stored);
}

}  // namespace rr

namespace rr {

void AudioController::AdjustMusic() {
  Slider* s = musicVolumeSlider.Get();
  if (!s) return;
  musicLevel = std::clamp(s->value, 0.0f, 1.0f);
  // Applied before saving, so the change is heard even without settings.
  ApplyLevels();
  if (Settings* settings = scene().services.settings) settings->SetFloat("MusicVolume", musicLevel);
}

void AudioController::AdjustEffects() {
  Slider* s = effectsVolumeSlider.Get();
  if (!s) return;
  effectsLevel = std::clamp(s->value, 0.0f, 1.0f);
  ApplyLevels();
  if (Settings* settings = scene().services.settings) settings->SetFloat("EffectsVolume", effectsLevel);
}

void AudioController::DuckMusic(bool duck) {
  if (MusicPlayer* m = music.Get()) {
    // The flag alone is not enough here: ApplyVolume is called so the change takes effect now. It
    // stays set until a call with false.
    m->ducked = duck;
    m->ApplyVolume();
  }
}

}  // namespace rr
