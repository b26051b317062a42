#pragma once
// The page's sound: a Web Audio context whose script node pulls float stereo
// from the mixer on the page's main thread. Browsers keep a context silent until
// the player touches the page or presses a key; it starts then by itself.
#include <vector>

namespace rr {

class Mixer;

class WebAudio {
 public:
  WebAudio() = default;
  WebAudio(const WebAudio&) = delete;
  WebAudio& operator=(const WebAudio&) = delete;
  ~WebAudio() { Close(); }

  // Makes the context at `preferredRate`, or at the rate the browser insists on.
  // Returns that rate, or 0 (logged) when the page has no Web Audio.
  int Open(int preferredRate = 48000);
  // Starts pulling from the mixer, which must outlive Close().
  void Start(Mixer* mixer);
  void Close();
  bool isOpen() const { return open_; }

  // One block for the script node: interleaved stereo, or null before Start.
  float* Render(int frames);

 private:
  bool open_ = false;
  Mixer* mixer_ = nullptr;
  std::vector<float> block_;
};

}  // namespace rr
