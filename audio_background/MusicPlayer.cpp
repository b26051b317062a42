#include "audio_background/MusicPlayer.h"

#include "engine/core/Scene.h"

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

void MusicPlayer::ApplyVolume() { source.SetVolume(volume * level * (ducked ? duckedGain : 1.0f)); }

}  // namespace rr
