#pragma once
// Writes the mixer's stereo output to a WAV file, e.g. for --audio-out.
#include <cstdint>
#include <cstdio>
#include <string>

namespace rr {

class WavWriter {
 public:
  enum class Format { Pcm16, Float32 };

  WavWriter() = default;
  ~WavWriter();  // closes, so the header sizes are right even without Close()
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or replaces) path. On failure returns false and Error() says why.
  bool Open(const std::string& path, int sampleRate, Format format = Format::Pcm16);
  // Appends frames × 2 interleaved samples; 16-bit output is clamped to [-1, 1].
  // Returns false once the file has failed or would pass the format's 4 GiB limit.
  bool Write(const float* interleavedStereo, int frames);
  // Fills in the header sizes and closes. Returns false if anything failed.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }
  std::uint64_t FramesWritten() const { return frames_; }
  const std::string& Error() const { return error_; }

 private:
  void Fail(const std::string& why);

  std::FILE* file_ = nullptr;
  Format format_ = Format::Pcm16;
  int rate_ = 0;
  std::uint64_t frames_ = 0;
  std::string path_;
  std::string error_;
};

}  // namespace rr
