#include "audio_background/AudioController.h"

#include <algorithm>

#include "engine/core/Scene.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"

namespace rr {

void AudioController::Awake() {
  if (instance && instance != this) {
    DestroySelf();
    return;
  }
  instance = this;
  if (!mixer) mixer = scene().services.mixer;
  if (!mixer) return;
  // Sources a scene builder already made (with their clips) are kept.
  for (AudioSource* s : {&climbing, &backgroundBump, &comboDone, &jump, &cath, &coin, &death, &boost, &reverse,
                         &snake, &followerSpawn, &followerDeath, &followerGrab}) {
    if (!s->IsValid()) *s = mixer->CreateSource();
  }
}

void AudioController::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void AudioController::Start() {
  Settings* settings = scene().services.settings;
  if (!settings || !settings->HasKey("MasterVolume")) return;
  const float db = settings->GetFloat("MasterVolume");
  if (mixer) mixer->SetFloat("volume", db);
  if (Slider* s = masterVolumeSlider.Get()) {
    // Set without notifying: the stored value is already what the slider stands for.
    s->value = std::clamp((db + 50.0f) / 65.0f, s->minValue, s->maxValue);
  }
}

void AudioController::Restart(AudioSource& s) {
  if (s.IsPlaying()) s.Stop();
  s.Play();
}

void AudioController::PlayUnlessPlaying(AudioSource& s) {
  if (!s.IsPlaying()) s.Play();
}

void AudioController::PlayClimb(float pitch) {
  if (climbing.IsPlaying() || comboDone.IsPlaying()) return;
  climbing.SetPitch(1.0f + pitch);
  climbing.Play();
}

void AudioController::PlayComboDone() {
  if (comboDone.IsPlaying()) return;
  climbing.Stop();
  comboDone.Play();
}

void AudioController::PlayJump() { PlayUnlessPlaying(jump); }

void AudioController::PlayCatch() {
  if (cath.IsPlaying()) return;
  jump.Stop();
  cath.Play();
}

void AudioController::PlayCoin() { Restart(coin); }

void AudioController::PlayBump() {
  backgroundBump.SetPitch(1.0f - 0.05f * static_cast<float>(bumpCount));
  Restart(backgroundBump);
  bumpCount = (bumpCount + 1) % 4;
}

void AudioController::PlayDeath() { PlayUnlessPlaying(death); }
void AudioController::PlayBoost() { PlayUnlessPlaying(boost); }
void AudioController::PlayReverse() { Restart(reverse); }
void AudioController::PlaySnake() { Restart(snake); }
void AudioController::PlayFollowerSpawn() { Restart(followerSpawn); }
void AudioController::PlayFollowerDeath() { Restart(followerDeath); }
void AudioController::PlayFollowerGrab() { Restart(followerGrab); }

void AudioController::AdjustVolume() {
  Slider* s = masterVolumeSlider.Get();
  if (!s) return;
  const float v = s->value;
  float db = 65.0f * v - 50.0f;
  if (v == 0) db = -80.0f;  // the bottom of the slider is silence
  float stored = 0;
  if (mixer) {
    mixer->SetFloat("volume", db);
    if (!mixer->GetFloat("volume", stored)) stored = 0;
  }
  if (Settings* settings = scene().services.settings) settings->SetFloat("MasterVolume", stored);
}

void AudioController::SetVolumeDb(float db) {
  if (mixer) mixer->SetFloat("volume", db);
  if (Slider* s = masterVolumeSlider.Get()) s->value = std::clamp((db + 50.0f) / 65.0f, s->minValue, s->maxValue);
}

}  // namespace rr
