/*
 * Loops one clip on a mixer source and lets its playback rate glide toward a target read from the
 * run state. Awake obtains the source that Start then loads and plays.
 */
#include "audio_background/MusicPlayer.h"

#include <algorithm>

#include "engine/core/Scene.h"
#include "game/RunState.h"

namespace rr {

void MusicPlayer::Awake() {
  if (Mixer* mixer = scene().services.mixer) source = mixer->CreateSource();
}

void MusicPlayer::Start() {
  if (!clip) return;
  source.SetClip(clip);
  source.SetLoop(true);
  ApplyVolume();
  source.Play();
}

float MusicPlayer::LiftTarget() const {
  const RunState& run = RunState::Current();
  if (!run.inGame || run.isPaused) return 1.0f;
  // With the default values, a comboSpeed of 2 gives 1.06, and 4 or more stops at 1.12.
  return 1.0f + std::clamp(liftPerSpeed * run.comboSpeed, 0.0f, std::max(0.0f, maxLift));
}

void MusicPlayer::Update() {
  // Real time: the glide goes on while the world's clock stands still.
  const float dt = scene().time.unscaledDeltaTime;
  const float k = liftTime > 0 ? std::min(1.0f, dt / liftTime) : 1.0f;
  rate += (LiftTarget() - rate) * k;
  source.SetPitch(rate);
}

void MusicPlayer::ApplyVolume() { source.SetVolume(volume * level * (ducked ? duckedGain : 1.0f)); }

}  // namespace rr
