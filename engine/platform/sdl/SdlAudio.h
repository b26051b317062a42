#pragma once
// The SDL audio device: float32 stereo, pulled by SDL's audio thread from the
// mixer. Open the device first, build the Mixer at the rate it reports, then
// Start. No device (or --mute) simply means no sound.
#include <atomic>
#include <cstdint>

namespace rr {

class Mixer;

class SdlAudio {
 public:
  SdlAudio() = default;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  ~SdlAudio() { Close(); }

  // Opens the default output at `preferredRate`, or at the rate the device insists
  // on. Returns that rate, or 0 (logged) when there is no usable device.
  int Open(int preferredRate = 48000);
  // Starts pulling from the mixer, which must outlive Close().
  void Start(Mixer* mixer);
  // Stops the callback; after it returns the mixer is no longer touched.
  void Close();
  bool isOpen() const { return device_ != 0; }

 private:
  static void Callback(void* self, uint8_t* stream, int bytes);
  uint32_t device_ = 0;
  std::atomic<Mixer*> mixer_{nullptr};
};

}  // namespace rr
