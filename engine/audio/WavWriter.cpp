/*
 * Streams interleaved stereo floats into a WAV file as little-endian 16-bit PCM or 32-bit float.
 * Open writes a header with zero sizes, Write appends samples in blocks through a stack buffer,
 * and Close goes back to the start to write the header again with the final sizes. The first error
 * is kept in error_ and makes later Write calls return false until the next Open.
 */
#include "engine/audio/WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace rr {

namespace {

// The 64 bytes held back exceed the larger header (58 bytes), so the RIFF size, header - 8 + data,
// can't wrap.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 64;  // RIFF sizes are 32-bit

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Header for stereo data of dataBytes bytes. PCM uses the 16-byte format chunk;
// float adds the cbSize field and a fact chunk, as readers expect for non-PCM data.
std::vector<std::uint8_t> Header(WavWriter::Format format, int rate, std::uint32_t dataBytes) {
  const bool isFloat = format == WavWriter::Format::Float32;
  const std::uint32_t bytesPerSample = isFloat ? 4 : 2;
  const std::uint32_t fmtSize = isFloat ? 18 : 16;
  const std::uint32_t factSize = isFloat ? 12 : 0;
  // 44 bytes for PCM, 58 for float. The length depends on the format alone, so Close can overwrite
  // the header without touching samples.
  std::vector<std::uint8_t> h(12 + 8 + fmtSize + factSize + 8, 0);
  std::uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  PutU32(p + 4, static_cast<std::uint32_t>(h.size() - 8 + dataBytes));
  std::memcpy(p + 8, "WAVE", 4);
  p += 12;
  std::memcpy(p, "fmt ", 4);
  PutU32(p + 4, fmtSize);
  PutU16(p + 8, isFloat ? 3 : 1);
  PutU16(p + 10, 2);
  PutU32(p + 12, static_cast<std::uint32_t>(rate));
  PutU32(p + 16, static_cast<std::uint32_t>(rate) * 2 * bytesPerSample);
  PutU16(p + 20, 2 * bytesPerSample);
  PutU16(p + 22, 8 * bytesPerSample);
  p += 8 + fmtSize;
  if (isFloat) {
    std::memcpy(p, "fact", 4);
    PutU32(p + 4, 4);
    // Counts frames, not single samples: 800 data bytes give 100.
    PutU32(p + 8, dataBytes / (2 * bytesPerSample));
    p += factSize;
  }
  std::memcpy(p, "data", 4);
  PutU32(p + 4, dataBytes);
  return h;
}

std::uint64_t BytesPerFrame(WavWriter::Format f) { return f == WavWriter::Format::Float32 ? 8 : 4; }

}  // namespace

WavWriter::~WavWriter() { Close(); }

void WavWriter::Fail(const std::string& why) {
  // Later errors are often consequences of the first, so they don't replace it.
  if (error_.empty()) error_ = path_ + ": " + why;
}

bool WavWriter::Open(const std::string& path, int sampleRate, Format format) {
  // Must come before the fields change: a file still open needs its own format, rate and frame
  // count for its header.
  Close();
  path_ = path;
  error_.clear();
  frames_ = 0;
  format_ = format;
  if (sampleRate <= 0) {
    Fail("invalid sample rate");
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    Fail(std::string("cannot create (") + std::strerror(errno) + ")");
    return false;
  }
  rate_ = sampleRate;
  const auto h = Header(format_, rate_, 0);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) Fail("write failed");
  return error_.empty();
}

bool WavWriter::Write(const float* samples, int frames) {
  if (file_ == nullptr || !error_.empty()) return false;
  if (samples == nullptr || frames <= 0) return true;
  // Checked in 64 bits before anything is written, which also keeps the 32-bit cast in Close
  // lossless.
  if ((frames_ + static_cast<std::uint64_t>(frames)) * BytesPerFrame(format_) > kMaxDataBytes) {
    Fail("file size limit reached");
    return false;
  }
  const std::size_t count = 2 * static_cast<std::size_t>(frames);
  std::size_t done = 0;
  if (format_ == Format::Float32) {
    std::uint8_t block[4096];
    for (std::size_t i = 0; i < count; i += 1024) {
      const std::size_t n = std::min<std::size_t>(1024, count - i);
      for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t u;
        // Copies the bit pattern, so float output is neither clamped nor rounded.
        std::memcpy(&u, &samples[i + k], 4);
        PutU32(block + 4 * k, u);
      }
      done += std::fwrite(block, 4, n, file_);
    }
  } else {
    std::uint8_t block[2048];
    for (std::size_t i = 0; i < count; i += 1024) {
      const std::size_t n = std::min<std::size_t>(1024, count - i);
      for (std::size_t k = 0; k < n; ++k) {
        float v = samples[i + k];
        // NaN would pass through clamp, and lround has no defined result for it.
        v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        // Symmetric scale: -1 gives -32767, and 0.5 gives 16383.5, rounded to 16384.
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0f));
        PutU16(block + 2 * k, static_cast<std::uint16_t>(s));
      }
      done += std::fwrite(block, 2, n, file_);
    }
  }
  if (done != count) {
    Fail("write failed");
    return false;
  }
  // Reached only after a full write, so the header never counts a call that fell short.
  frames_ += static_cast<std::uint64_t>(frames);
  return true;
}

bool WavWriter::Close() {
  if (file_ == nullptr) return error_.empty();
  const auto dataBytes = static_cast<std::uint32_t>(frames_ * BytesPerFrame(format_));
  const auto h = Header(format_, rate_, dataBytes);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
    Fail("write failed");
  }
  // fclose flushes buffered data, so a full disk may show up only here.
  if (std::fclose(file_) != 0) Fail("close failed");
  file_ = nullptr;
  return error_.empty();
}

}  // namespace rr
