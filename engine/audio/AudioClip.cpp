/*
 * Builds shared read-only clips of interleaved float samples from raw samples, a generated sine
 * tone, or WAV bytes in memory or in a file. They all go through Make, which checks the layout
 * before the constructor divides by the channel count. FromSamples measures the peak, while
 * ParseWav passes 1 as an upper bound because it brings its samples into range. LoadWav fetches
 * the bytes and leaves the format checks to ParseWav; both report a failure as a null clip with a
 * message.
 */
#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <system_error>
#include <filesystem>

namespace rr {

// frames_ reads samples_ because the parameter has been moved from, so samples_ must be declared
// before frames_ in the class.
AudioClip::AudioClip(std::vector<float> samples, int channels, int sampleRate, float peak)
    : samples_(std::move(samples)),
      channels_(channels),
      sampleRate_(sampleRate),
      frames_(static_cast<int>(samples_.size() / static_cast<std::size_t>(channels))),
      peak_(peak) {}

std::shared_ptr<const AudioClip> AudioClip::Make(std::vector<float> interleaved, int channels, int sampleRate,
                                                 float peak) {
  if ((channels != 1 && channels != 2) || sampleRate <= 0) return nullptr;
  if (interleaved.size() % static_cast<std::size_t>(channels) != 0) return nullptr;
  // Keeps the frame count within the int that the constructor casts it to.
  if (interleaved.size() / static_cast<std::size_t>(channels) > static_cast<std::size_t>(INT32_MAX)) {
    return nullptr;
  }
  return std::shared_ptr<const AudioClip>(new AudioClip(std::move(interleaved), channels, sampleRate, peak));
}

std::shared_ptr<const AudioClip> AudioClip::FromSamples(std::vector<float> interleaved, int channels,
                                                        int sampleRate) {
  float peak = 0.0f;
  for (float x : interleaved) {
    const float a = std::fabs(x);
    // std::max(peak, NaN) would return peak and hide the bad sample; infinity makes it show, and
    // no later sample can lower it.
    peak = std::isnan(a) ? std::numeric_limits<float>::infinity() : std::max(peak, a);
  }
  return Make(std::move(interleaved), channels, sampleRate, peak);
}

std::shared_ptr<const AudioClip> AudioClip::Tone(float frequency, float seconds, int sampleRate,
                                                 float amplitude) {
  // Written as a negation so that a NaN length is refused too.
  if (sampleRate <= 0 || !(seconds > 0.0f) || seconds > 600.0f) return nullptr;
  const int frames = static_cast<int>(std::lround(static_cast<double>(seconds) * sampleRate));
  // Five milliseconds, which is 240 frames at 48000 Hz, but no more than half the tone; at least 1
  // because it is a divisor below.
  const int fade = std::max(1, std::min(frames / 2, sampleRate / 200));
  std::vector<float> samples(static_cast<std::size_t>(frames));
  const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
  for (int i = 0; i < frames; ++i) {
    double envelope = 1.0;
    if (i < fade) envelope = static_cast<double>(i) / fade;
    // The envelope is 0 at the first and last samples, so the tone starts and stops without a
    // click.
    if (frames - 1 - i < fade) envelope = std::min(envelope, static_cast<double>(frames - 1 - i) / fade);
    samples[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * envelope * std::sin(w * i));
  }
  return FromSamples(std::move(samples), 1, sampleRate);
}

namespace {

// Assembled byte by byte because WAV is little-endian and a field may lie at any alignment.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

WavLoadResult Fail(const std::string& name, const std::string& why) {
  return WavLoadResult{nullptr, name + ": " + why};
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

WavLoadResult ParseWav(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.size() > kMaxWavBytes) return Fail(name, "file too large");
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return Fail(name, "not a RIFF/WAVE file");
  }

  bool haveFormat = false;
  std::uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
  std::uint32_t rate = 0;
  const std::uint8_t* data = nullptr;
  std::size_t dataBytes = 0;

  // Walk the chunks; every size is checked against what is actually left.
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::uint8_t* chunk = bytes.data() + pos;
    const std::size_t size = ReadU32(chunk + 4);
    const std::size_t left = bytes.size() - pos - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // 16 bytes reach just past the bits field, which is read at payload offset 14.
      if (size < 16 || size > left) return Fail(name, "truncated format chunk");
      format = ReadU16(chunk + 8);
      channels = ReadU16(chunk + 10);
      rate = ReadU32(chunk + 12);
      blockAlign = ReadU16(chunk + 20);
      bits = ReadU16(chunk + 22);
      if (format == kFormatExtensible) {
        if (size < 40) return Fail(name, "truncated extensible format chunk");
        format = ReadU16(chunk + 8 + 24);  // first two bytes of the sub-format GUID
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (size > left) return Fail(name, "truncated data chunk");
      data = chunk + 8;
      dataBytes = size;
      // The walk ends at the first data chunk, so the format chunk has to come before it.
      break;
    }
    if (size > left) break;  // an unknown trailing chunk cut short: nothing more to read
    // RIFF pads odd chunks to an even length: size 5 advances 8 + 5 + 1 = 14 bytes.
    pos += 8 + size + (size & 1);
  }

  if (!haveFormat) return Fail(name, "missing format chunk");
  if (data == nullptr) return Fail(name, "missing data chunk");
  if (channels != 1 && channels != 2) return Fail(name, "only mono and stereo are supported");
  if (rate < 1000 || rate > 384000) return Fail(name, "unsupported sample rate");
  const bool pcm16 = format == kFormatPcm && bits == 16;
  const bool float32 = format == kFormatFloat && bits == 32;
  if (!pcm16 && !float32) return Fail(name, "only 16-bit PCM and 32-bit float are supported");
  const std::size_t bytesPerSample = bits / 8u;
  // Channels and sample width are known to be nonzero here, so a match also makes blockAlign a
  // valid divisor below. 16-bit stereo needs 2 * 2 = 4.
  if (blockAlign != channels * bytesPerSample) return Fail(name, "inconsistent block size");

  const std::size_t frames = dataBytes / blockAlign;  // a trailing partial frame is dropped
  if (frames == 0) return Fail(name, "no samples");
  const std::size_t count = frames * channels;
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = data + i * bytesPerSample;
    if (pcm16) {
      // The signed cast restores the sign: 0xFFFF is -1 before scaling, and -32768 maps to exactly
      // -1.0.
      samples[i] = static_cast<float>(static_cast<std::int16_t>(ReadU16(p))) / 32768.0f;
    } else {
      const std::uint32_t u = ReadU32(p);
      float f;
      std::memcpy(&f, &u, sizeof f);
      // The finite test is needed besides the clamp, since std::clamp does not bring a NaN into
      // range.
      samples[i] = std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
    }
  }
  // 16-bit values and clamped floats both lie in [-1, 1].
  auto clip = AudioClip::Make(std::move(samples), channels, static_cast<int>(rate), 1.0f);
  if (!clip) return Fail(name, "invalid sample layout");
  return WavLoadResult{std::move(clip), {}};
}

WavLoadResult LoadWav(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Fail(path, "cannot open (" + ec.message() + ")");
  // Checked before the buffer is allocated; ParseWav repeats the test for bytes that come from
  // elsewhere.
  if (size > kMaxWavBytes) return Fail(path, "file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(path, "cannot open");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));  // the file may shrink while we read
  return ParseWav(bytes, path);
}

}  // namespace rr
