/*
 * Checks how WAV data is parsed, refused, written and recorded. The byte helpers build a RIFF
 * image in memory whose header can disagree with its contents, and ParseWav has to answer with a
 * clip or an error text. The file tests work in a temporary folder, made before the test and
 * removed after it, where WavWriter's output is read back through LoadWav. The last test sends a
 * tone through Mixer and HeadlessAudio into the writer and counts the frames at both ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/HeadlessAudio.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/WavWriter.h"

namespace rr {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}
// WAV numbers are little-endian, so the low byte goes first whatever the host's order: 22050
// (0x5622) becomes 22 56 00 00.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The defaults describe 16-bit mono PCM. The cases below fill the fields by position, so their
// order must stay as it is.
struct Fmt {
  std::uint16_t format = 1, channels = 1, bits = 16;
  std::uint32_t rate = 22050;
  std::uint16_t blockAlign = 2;
};

// A WAV file whose every size field can be bent to hostile values.
Bytes MakeWav(Fmt f, const Bytes& data, std::uint32_t dataSize, bool withFmt = true) {
  Bytes b;
  Put(b, "RIFF");
  Put32(b, 0);
  Put(b, "WAVE");
  Put(b, "LIST");  // an unknown chunk to step over, with odd size and pad byte
  // The size counts the three content bytes but not the pad byte, which a reader must also skip to
  // reach the next chunk.
  Put32(b, 3);
  b.insert(b.end(), {'a', 'b', 'c', 0});
  if (withFmt) {
    Put(b, "fmt ");
    Put32(b, 16);
    Put16(b, f.format);
    Put16(b, f.channels);
    Put32(b, f.rate);
    Put32(b, f.rate * f.blockAlign);
    Put16(b, f.blockAlign);
    Put16(b, f.bits);
  }
  Put(b, "data");
  // Written as given rather than taken from data, so a case can claim more bytes than follow.
  Put32(b, dataSize);
  b.insert(b.end(), data.begin(), data.end());
  // The RIFF size leaves out its own tag and size field and replaces the 0 written above: a
  // 60-byte image stores 52.
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  return b;
}

TEST(Wav, ParsesSixteenBitPcm) {
  Bytes data;
  for (int v : {0, 16384, -32768, 32767}) Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  data.push_back(0x12);  // a trailing partial frame is dropped
  // Nine data bytes at two per frame give four whole frames. Samples are scaled by 1/32768, so
  // 16384 reads as 0.5.
  const WavLoadResult r = ParseWav(MakeWav(Fmt{}, data, static_cast<std::uint32_t>(data.size())));
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.clip->Channels(), 1);
  EXPECT_EQ(r.clip->SampleRate(), 22050);
  ASSERT_EQ(r.clip->Frames(), 4);
  EXPECT_FLOAT_EQ(r.clip->Data()[1], 0.5f);
  EXPECT_FLOAT_EQ(r.clip->Data()[2], -1.0f);
}

TEST(Wav, HostileOrTruncatedInputIsAnError) {
  Bytes four;
  Put32(four, 0);
  // In this image the RIFF header ends at byte 12, the LIST chunk at 24 and the fmt chunk's header
  // at 32, so the cut at 30 falls inside the format chunk's size field.
  const Bytes good = MakeWav(Fmt{}, four, 4);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The block aligns of 3 and 10 fit their formats, so these two must be refused for bit depth and
  // channel count, not for a mismatch.
  const Fmt mono24{1, 1, 24, 22050, 3};
  const Fmt fiveChannels{1, 5, 16, 22050, 10};
  const Fmt zeroRate{1, 1, 16, 0, 2};
  const Fmt badAlign{1, 1, 16, 22050, 7};
  const Fmt float16{3, 1, 16, 22050, 2};
  const std::vector<Case> cases = {
      {"empty", {}},
      {"riff header only", Bytes(good.begin(), good.begin() + 12)},
      {"cut inside the format chunk", Bytes(good.begin(), good.begin() + 30)},
      {"cut inside the data", Bytes(good.begin(), good.end() - 1)},
      {"data size near 4 GiB", MakeWav(Fmt{}, four, 0xFFFFFFF0u)},
      {"no format chunk", MakeWav(Fmt{}, four, 4, false)},
      {"no samples", MakeWav(Fmt{}, {}, 0)},
      {"24-bit", MakeWav(mono24, Bytes(6, 0), 6)},
      {"five channels", MakeWav(fiveChannels, Bytes(20, 0), 20)},
      {"zero sample rate", MakeWav(zeroRate, four, 4)},
      {"inconsistent block align", MakeWav(badAlign, Bytes(14, 0), 14)},
      {"16-bit float", MakeWav(float16, four, 4)},
      {"not RIFF", Bytes(64, 'x')},
  };
  for (const Case& c : cases) {
    const WavLoadResult r = ParseWav(c.bytes, "test.wav");
    EXPECT_FALSE(r) << c.what;
    EXPECT_NE(r.error.find("test.wav: "), std::string::npos) << c.what << ": " << r.error;
  }
  // Every prefix of a valid file fails cleanly.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(ParseWav(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
  }
}

class WavFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rr_audio_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(WavFiles, MissingFileIsAnError) {
  const WavLoadResult r = LoadWav(Path("nope.wav"));
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("nope.wav"), std::string::npos);
  EXPECT_FALSE(LoadWav(dir_.string()));  // a folder
}

TEST_F(WavFiles, WriterOutputLoadsBack) {
  const std::vector<float> frames = {0.0f, 0.25f, -0.5f, 1.0f, 2.0f, -2.0f};  // 3 stereo frames
  for (auto format : {WavWriter::Format::Pcm16, WavWriter::Format::Float32}) {
    const std::string path = Path("out.wav");
    {
      WavWriter writer;
      ASSERT_TRUE(writer.Open(path, 44100, format)) << writer.Error();
      ASSERT_TRUE(writer.Write(frames.data(), 1));
      // Counts are in stereo frames, so the second call starts two floats further on.
      ASSERT_TRUE(writer.Write(frames.data() + 2, 2));
      EXPECT_EQ(writer.FramesWritten(), 3u);
    }  // the destructor finishes the header
    const WavLoadResult r = LoadWav(path);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.clip->Channels(), 2);
    EXPECT_EQ(r.clip->SampleRate(), 44100);
    ASSERT_EQ(r.clip->Frames(), 3);
    // Pcm16 may be off by two steps of 1/32768; Float32 must match exactly. In both formats the
    // 2.0 and -2.0 come back as 1 and -1.
    const float tolerance = format == WavWriter::Format::Pcm16 ? 1.0f / 16384 : 0.0f;
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(r.clip->Data()[i], std::clamp(frames[static_cast<std::size_t>(i)], -1.0f, 1.0f), tolerance) << i;
    }
  }
  WavWriter bad;
  EXPECT_FALSE(bad.Open(Path("missing/dir/out.wav"), 48000));
  EXPECT_FALSE(bad.Error().empty());
  EXPECT_FALSE(bad.Write(frames.data(), 1));
}

TEST_F(WavFiles, HeadlessPumpFollowsTheClockAndRecords) {
  Mixer mixer(44100);
  WavWriter writer;
  ASSERT_TRUE(writer.Open(Path("run.wav"), mixer.SampleRate()));
  HeadlessAudio audio(mixer, &writer);
  AudioSource beep = mixer.CreateSource();
  beep.SetClip(AudioClip::Tone(880.0f, 0.1f, 22050));
  beep.Play();
  // 44100 / 64 = 689.0625 frames per frame of game time: the fraction is carried.
  for (int i = 0; i < 16; ++i) {
    // The carried 0.0625 adds up to one extra frame over 16 calls: 16 * 689 + 1 = 11025.
    const int n = audio.Pump(1.0f / 64.0f);
    EXPECT_TRUE(n == 689 || n == 690) << n;
    EXPECT_EQ(audio.LastBlock().size(), 2u * static_cast<std::size_t>(n));
  }
  EXPECT_EQ(audio.FramesRendered(), 11025u);
  EXPECT_FALSE(beep.IsPlaying());  // 0.25 s of audio covered the 0.1 s beep
  EXPECT_EQ(audio.Pump(0.0f), 0);
  EXPECT_EQ(audio.Pump(std::nanf("")), 0);
  // The writer is still in scope, so its destructor has not run; closing it here finishes the file
  // before it is read.
  ASSERT_TRUE(writer.Close());
  const WavLoadResult r = LoadWav(Path("run.wav"));
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.clip->Frames(), 11025);
}

}  // namespace
}  // namespace rr
