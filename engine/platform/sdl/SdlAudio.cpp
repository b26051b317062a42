/*
 * Connects SDL's audio thread to the mixer through one atomic pointer. Open creates the device
 * paused and reports its rate, Start publishes the mixer and then unpauses, and the callback
 * renders straight into SDL's buffer until Close has stopped it.
 */
#include "engine/platform/sdl/SdlAudio.h"

#include <cstring>

#include <SDL.h>

#include "engine/audio/Mixer.h"
#include "engine/core/Log.h"

namespace rr {

int SdlAudio::Open(int preferredRate) {
  Close();
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Warning(Str("no audio: ", SDL_GetError()));
    return 0;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = preferredRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;  // about 10 ms at 48 kHz
  want.callback = &SdlAudio::Callback;
  want.userdata = this;
  // The rate alone may differ from the request. SDL converts anything else, so the callback can
  // count on float stereo.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    Log::Warning(Str("no audio device: ", SDL_GetError()));
    return 0;
  }
  if (have.freq != preferredRate) Log::Info(Str("audio device runs at ", have.freq, " Hz"));
  return have.freq;
}

void SdlAudio::Start(Mixer* mixer) {
  if (!device_) return;
  mixer_.store(mixer);
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::Close() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);  // waits for a running callback
  device_ = 0;
  mixer_.store(nullptr);
}

void SdlAudio::Callback(void* self, uint8_t* stream, int bytes) {
  auto* audio = static_cast<SdlAudio*>(self);
  Mixer* mixer = audio->mixer_.load(std::memory_order_acquire);
  if (!mixer) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    return;
  }
  // A stereo float frame takes 8 bytes: a 4096-byte buffer asks for 512 frames.
  mixer->Render(reinterpret_cast<float*>(stream), bytes / 8);
}

}  // namespace rr
