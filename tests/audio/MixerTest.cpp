/*
 * Drives the mixer by calling Render directly, so each test decides exactly how many frames pass
 * between its requests. Sources come from CreateSource and hold one of the mixer's voices; clips,
 * pitch, volume, pan and Play are set on the source and heard in the next rendered block. Output
 * is interleaved stereo: frame i sits at 2 * i (left) and 2 * i + 1 (right), which is why buffers
 * hold twice the frame count. Most tests do all this on one thread; the last one renders on a
 * second thread while the first keeps changing the sources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/audio/Mixer.h"

namespace rr {
namespace {

// A flat mono clip keeps its value under any pitch or interpolation, so the output level shows the
// gains alone.
AudioClipPtr Constant(int frames, int rate, float value = 0.5f) {
  return AudioClip::FromSamples(std::vector<float>(static_cast<std::size_t>(frames), value), 1, rate);
}

// Renders in small blocks until the source stops; returns the frames it took.
int FramesUntilStopped(Mixer& mixer, const AudioSource& source, int limit) {
  // The result is a multiple of the 10-frame block, so expected lengths must be too. The limit
  // ends the loop for a source that would never stop.
  std::vector<float> block(2 * 10);
  int frames = 0;
  while (source.IsPlaying() && frames < limit) {
    mixer.Render(block.data(), 10);
    frames += 10;
  }
  return frames;
}

float PeakAbs(const std::vector<float>& samples) {
  float peak = 0.0f;
  // A NaN sample leaves the peak unchanged, because std::max keeps its first argument when the
  // comparison is false.
  for (float v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST(Mixer, PitchAndClipRateSetPlaybackLength) {
  struct Case {
    int clipRate;
    float pitch;
    // Clip frames × 48000 / clip rate / pitch: the 24 kHz clip at pitch 1 takes 4800 × 2 = 9600
    // frames.
    int expectedFrames;
  };
  // A 4800-frame clip, rendered at 48 kHz.
  const Case cases[] = {{48000, 1.0f, 4800}, {48000, 2.0f, 2400}, {48000, 0.5f, 9600}, {24000, 1.0f, 9600}};
  for (const Case& c : cases) {
    Mixer mixer(48000);
    AudioSource source = mixer.CreateSource();
    source.SetClip(Constant(4800, c.clipRate));
    source.SetPitch(c.pitch);
    source.Play();
    EXPECT_EQ(FramesUntilStopped(mixer, source, 100000), c.expectedFrames)
        << "clip rate " << c.clipRate << " pitch " << c.pitch;
  }
}

TEST(Mixer, LinearInterpolationBetweenClipSamples) {
  Mixer mixer(48000);
  AudioSource source = mixer.CreateSource();
  source.SetClip(AudioClip::FromSamples({0.0f, 0.4f, 0.2f}, 1, 48000));
  // Half pitch reads the clip at 0, 0.5, 1 and 1.5, so frame 1 lies midway between 0.0 and 0.4 and
  // frame 3 midway between 0.4 and 0.2.
  source.SetPitch(0.5f);
  source.Play();
  std::vector<float> out(2 * 4);
  mixer.Render(out.data(), 4);
  const float expected[] = {0.0f, 0.2f, 0.4f, 0.3f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(out[2 * i], expected[i], 1e-6f) << i;
    EXPECT_FLOAT_EQ(out[2 * i], out[2 * i + 1]);
  }
}

// Pan: centred plays both sides at the source's volume; off centre the far side
// falls off linearly to nothing at the edge, for mono and stereo clips alike, and
// a recycled voice starts centred again.
TEST(Mixer, PanMovesASoundBetweenTheSides) {
  struct Case {
    float pan;
    float left, right;  // of a 0.5 constant at volume 0.8
  };
  // Each side starts from 0.5 × 0.8 = 0.4. Pan 0.5 scales the left by 1 - 0.5 to 0.2, pan -0.25
  // scales the right to 0.3, and -3 acts as -1.
  const Case cases[] = {{0.0f, 0.4f, 0.4f}, {-1.0f, 0.4f, 0.0f}, {1.0f, 0.0f, 0.4f},
                        {0.5f, 0.2f, 0.4f}, {-0.25f, 0.4f, 0.3f}, {-3.0f, 0.4f, 0.0f}};
  for (int channels : {1, 2}) {
    for (const Case& c : cases) {
      Mixer mixer(48000);
      AudioSource source = mixer.CreateSource();
      source.SetClip(AudioClip::FromSamples(std::vector<float>(static_cast<std::size_t>(64 * channels), 0.5f),
                                            channels, 48000));
      source.SetVolume(0.8f);
      source.SetPan(c.pan);
      source.Play();
      std::vector<float> out(2 * 16);
      mixer.Render(out.data(), 16);
      // Indices 10 and 11 are the left and right samples of frame 5.
      EXPECT_NEAR(out[10], c.left, 1e-6f) << "pan " << c.pan << " channels " << channels;
      EXPECT_NEAR(out[11], c.right, 1e-6f) << "pan " << c.pan << " channels " << channels;
    }
  }
  Mixer mixer(48000);
  {
    AudioSource s = mixer.CreateSource();
    s.SetPan(0.7f);
    EXPECT_FLOAT_EQ(s.Pan(), 0.7f);
    s.SetPan(std::nanf(""));
    EXPECT_FLOAT_EQ(s.Pan(), 0.0f);
    // Leaves the voice off centre again before its source goes. After the NaN it was already
    // centred, and the check on a recycled voice would prove nothing.
    s.SetPan(-0.7f);
  }
  EXPECT_FLOAT_EQ(mixer.CreateSource().Pan(), 0.0f);
}

TEST(Mixer, MasterVolumeInDecibels) {
  Mixer mixer(48000);
  AudioSource source = mixer.CreateSource();
  source.SetClip(Constant(48000, 48000, 0.5f));
  source.Play();
  std::vector<float> out(2 * 1024);
  // Four calls of two blocks use 8192 frames, well within the unlooped 48000-frame clip, so a drop
  // in level comes from the gain and not from the clip's end.
  auto settledPeak = [&](float db) {
    EXPECT_TRUE(mixer.SetFloat("volume", db));
    mixer.Render(out.data(), 1024);  // let the ramp finish
    mixer.Render(out.data(), 1024);
    return PeakAbs(out);
  };
  const float full = settledPeak(0.0f);
  EXPECT_NEAR(full, 0.5f, 1e-6f);
  // -6 dB is a factor of 10^(-6 / 20), about 0.501.
  EXPECT_NEAR(settledPeak(-6.0f) / full, 0.5f, 0.01f);
  // -80 dB must be true silence: the plain formula would still leave 0.5 × 0.0001.
  EXPECT_EQ(settledPeak(-80.0f), 0.0f);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(settledPeak(-200.0f), 0.0f);
}

TEST(Mixer, VolumeChangeIsRampedNotStepped) {
  Mixer mixer(48000);
  AudioSource source = mixer.CreateSource();
  source.SetClip(Constant(48000, 48000, 0.5f));
  source.Play();
  std::vector<float> out(2 * 1024);
  mixer.Render(out.data(), 1024);
  mixer.SetFloat("volume", -80.0f);
  mixer.Render(out.data(), 1024);
  float largestStep = 0.0f;
  for (int i = 1; i < 1024; ++i) largestStep = std::max(largestStep, std::fabs(out[2 * i] - out[2 * i - 2]));
  EXPECT_GT(out[0], 0.4f);
  EXPECT_EQ(out[2 * 1023], 0.0f);
  // A linear fall from 0.5 to 0 across 1024 frames moves about 0.0005 per frame, while an abrupt
  // change would show one step of 0.5.
  EXPECT_LT(largestStep, 0.01f);
}

TEST(Mixer, NamedParameters) {
  Mixer mixer;
  EXPECT_EQ(mixer.SampleRate(), 48000);
  float value = 123.0f;
  ASSERT_TRUE(mixer.GetFloat("volume", value));
  EXPECT_EQ(value, 0.0f);
  // Pairs of value set and value read back: anything below -80 is held at -80, while 15 passes
  // unchanged.
  const std::pair<float, float> roundTrips[] = {{-17.5f, -17.5f}, {15.0f, 15.0f}, {-80.0f, -80.0f}, {-500.0f, -80.0f}};
  for (auto [set, read] : roundTrips) {
    ASSERT_TRUE(mixer.SetFloat("volume", set));
    ASSERT_TRUE(mixer.GetFloat("volume", value));
    EXPECT_EQ(value, read) << set;
  }
  // The odd starting value shows that a failed lookup leaves the caller's variable alone. Names
  // are case-sensitive, so "Volume" is unknown.
  value = 7.0f;
  EXPECT_FALSE(mixer.SetFloat("Volume", 1.0f));
  EXPECT_FALSE(mixer.GetFloat("music", value));
  EXPECT_EQ(value, 7.0f);
  EXPECT_FALSE(mixer.SetFloat("volume", std::nanf("")));
}

TEST(Mixer, LoudMixIsSoftClippedIntoRange) {
  Mixer mixer;
  std::vector<AudioSource> sources;
  for (int i = 0; i < 8; ++i) {
    sources.push_back(mixer.CreateSource());
    sources.back().SetClip(Constant(1000, 48000, 0.9f));
    sources.back().Play();
  }
  // Eight voices of 0.9 sum to 7.2, and +15 dB multiplies that by about 5.6, so the mix is near 40
  // before it is clipped.
  mixer.SetFloat("volume", 15.0f);
  std::vector<float> out(2 * 1000);
  mixer.Render(out.data(), 1000);
  for (float v : out) {
    EXPECT_LE(v, 1.0f);
    EXPECT_GT(v, 0.0f);
  }
}

// Every voice adds the same bits as blending one frame at a time from a running
// position (a block's first voice onto +0), whichever way the mixer takes: pitches
// on a fine grid and off it, pitch 1, silent voices, signed zeros, NaN and infinity.
TEST(Mixer, VoicesAddTheBitsOfAFrameByFrameBlend) {
  struct Voice {
    int kind;  // 0 finite noise, 1 noise with -0 plateaus, 2 noise with NaN and ±inf
    int rate;
    float pitch, volume, pan;
  };
  struct Case {
    const char* name;
    std::vector<Voice> voices;
  };
  const Case cases[] = {
      {"music glide", {{0, 48000, 1.00000525f, 0.35f, 0.0f}}},
      {"music under an effect", {{0, 48000, 1.0f, 0.3f, -0.6f}, {0, 48000, 1.12246203f, 0.35f, 0.0f}}},
      {"pitches", {{0, 48000, 0.75f, 0.3f, 0.4f}, {0, 48000, 1.9f, 0.3f, -1.0f}, {1, 48000, 1.0f, 0.2f, 1.0f}}},
      {"other rates", {{0, 44100, 1.0f, 0.3f, 0.0f}, {0, 24000, 1.5f, 0.3f, 0.2f}, {0, 48000, 1e-7f, 0.3f, 0.0f}}},
      {"signed zeros", {{1, 48000, 1.0f, 0.3f, 0.0f}, {1, 48000, 1.0f, 0.3f, 0.6f}, {1, 48000, 1.25f, 0.5f, 0.0f}}},
      {"silent voices",
       {{0, 48000, 1.0f, 0.0f, 0.0f}, {2, 48000, 1.0f, 0.0f, 0.0f}, {1, 48000, 1.1f, 0.0f, 1.0f},
        {0, 48000, 1.2f, 0.3f, -0.2f}}},
      {"not finite", {{2, 48000, 1.0f, 0.3f, 0.0f}, {2, 48000, 1.0625f, 0.3f, -0.5f}, {0, 48000, 1.0f, 0.3f, 0.0f}}},
  };
  // 801 and 7 are not multiples of four, so the ends of blocks are covered as well. The four
  // blocks make 2632 frames; at the fastest pitch, 1.9, that reads about 5001 of the 8000 samples,
  // so no voice reaches its end and d[a + 1] stays in range.
  const int blocks[] = {800, 801, 7, 1024};
  constexpr int kFrames = 8000;
  for (const Case& c : cases) {
    for (bool wide : {true, false}) {
      Mixer mixer(48000, wide);
      std::vector<AudioSource> sources;
      std::vector<std::vector<float>> data;
      // Positions carry on from block to block and are kept in double, since a pitch such as
      // 1.00000525 drifts by tiny steps that float would lose.
      std::vector<double> pos(c.voices.size(), 0.0);
      for (std::size_t v = 0; v < c.voices.size(); ++v) {
        const Voice& voice = c.voices[v];
        std::vector<float> d(kFrames);
        for (int i = 0; i < kFrames; ++i) {
          d[i] = 0.4f * std::sin(0.37f * i + static_cast<float>(v)) * std::sin(0.011f * i);
          if (voice.kind == 1 && i % 40 < 12) d[i] = (i % 3 == 0) ? 0.0f : -0.0f;
          // 97 is odd, so the marked samples alternate between infinity and NaN: i = 5 gives
          // infinity, i = 102 gives NaN.
          if (voice.kind == 2 && i % 97 == 5) d[i] = i % 2 ? std::numeric_limits<float>::infinity() : std::nanf("");
          if (voice.kind == 2 && i % 97 == 50) d[i] = -std::numeric_limits<float>::infinity();
        }
        data.push_back(d);
        sources.push_back(mixer.CreateSource());
        sources.back().SetClip(AudioClip::FromSamples(d, 1, voice.rate));
        sources.back().SetPitch(voice.pitch);
        sources.back().SetVolume(voice.volume);
        sources.back().SetPan(voice.pan);
        sources.back().Play();
      }
      for (int frames : blocks) {
        // The filler 9 lies outside the output range, so a sample the mixer failed to write cannot
        // match.
        std::vector<float> out(2 * static_cast<std::size_t>(frames), 9.0f);
        mixer.Render(out.data(), frames);
        for (int i = 0; i < frames; ++i) {
          // Starting from +0 matters for the sign: +0 plus -0 is +0, so voices that play only -0
          // still sum to +0.
          float left = 0.0f, right = 0.0f;
          for (std::size_t v = 0; v < c.voices.size(); ++v) {
            const Voice& voice = c.voices[v];
            const float* d = data[v].data();
            const int a = static_cast<int>(pos[v]);
            const float t = static_cast<float>(pos[v] - a);
            // Must stay a full blend even when t is 0: an infinite neighbour times 0 is NaN, so
            // returning d[a] alone would give other bits.
            const float x = d[a] + (d[a + 1] - d[a]) * t;
            // The gain is multiplied out before it meets the sample; another grouping could round
            // differently. A volume of 0 does not drop the voice either, as NaN times 0 is still
            // NaN and silences the whole frame.
            left += x * (voice.volume * std::min(1.0f, 1.0f - voice.pan));
            right += x * (voice.volume * std::min(1.0f, 1.0f + voice.pan));
            pos[v] += static_cast<double>(voice.pitch) * voice.rate / 48000;
          }
          // What the soft clip makes of these sums: NaN is silence, infinity full scale.
          for (float* side : {&left, &right}) {
            if (std::isnan(*side)) *side = 0.0f;
            if (std::isinf(*side)) *side = *side > 0 ? 1.0f : -1.0f;
          }
          // Comparing bit patterns tells -0 from +0, which a float comparison would not. The
          // volumes keep finite sums below 0.45, and these are expected to come through the soft
          // clip unchanged.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[2 * i]), std::bit_cast<std::uint32_t>(left))
              << c.name << (wide ? "" : ", four lanes") << ", block of " << frames << ", frame " << i;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[2 * i + 1]), std::bit_cast<std::uint32_t>(right))
              << c.name << (wide ? "" : ", four lanes") << ", block of " << frames << ", frame " << i;
        }
      }
    }
  }
}

TEST(Mixer, OneShotEndsAndLoopKeepsPlaying) {
  Mixer mixer;
  AudioSource once = mixer.CreateSource();
  AudioSource looped = mixer.CreateSource();
  once.SetClip(Constant(100, 48000));
  looped.SetClip(Constant(100, 48000));
  looped.SetLoop(true);
  EXPECT_FALSE(once.IsPlaying());
  once.Play();
  looped.Play();
  // Visible before the audio thread has run at all.
  EXPECT_TRUE(once.IsPlaying());
  EXPECT_TRUE(looped.IsPlaying());
  std::vector<float> out(2 * 1000);
  mixer.Render(out.data(), 1000);
  EXPECT_FALSE(once.IsPlaying());
  EXPECT_TRUE(looped.IsPlaying());
  // Frame 999 is the last clip frame of the tenth pass through the 100-frame loop.
  EXPECT_NEAR(out[2 * 999], 0.5f, 1e-6f);  // the loop wraps without a gap
  // Stop shows at once, before any render, and the next block must be silent from its first frame.
  looped.Stop();
  EXPECT_FALSE(looped.IsPlaying());
  mixer.Render(out.data(), 1000);
  EXPECT_FALSE(looped.IsPlaying());
  EXPECT_EQ(PeakAbs(out), 0.0f);
}

// Whatever the buffer held before, a block comes out whole: after a one-shot's end
// and with no voice at all it is silence, and a -0 sample plays as +0.
TEST(Mixer, ABlockIsWrittenWholeOverAnyOldContents) {
  Mixer mixer;
  AudioSource once = mixer.CreateSource();
  AudioSource quiet = mixer.CreateSource();
  once.SetClip(AudioClip::FromSamples({0.25f, -0.0f, 0.25f}, 1, 48000));
  quiet.SetClip(Constant(50, 48000, -0.0f));
  once.Play();
  quiet.Play();
  // NaN equals nothing, so any sample left unwritten fails the comparison below.
  std::vector<float> out(2 * 64, std::nanf(""));
  mixer.Render(out.data(), 64);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float want = i / 2 == 0 || i / 2 == 2 ? 0.25f : 0.0f;
    ASSERT_EQ(out[i], want) << i;
    // -0 equals 0 in the check above, so the sign needs a test of its own.
    ASSERT_FALSE(std::signbit(out[i])) << i;
  }
  // Both clips, 3 and 50 frames long, ended inside the first 64-frame block, so this render has no
  // playing voice.
  std::fill(out.begin(), out.end(), std::nanf(""));
  mixer.Render(out.data(), 64);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f && !std::signbit(v); }));
}

TEST(Mixer, PlayRestartsFromTheBeginning) {
  std::vector<float> ramp(1000);
  // On a ramp each value gives its own place in the clip: 0 occurs only at the start, and frame
  // 299 reads 0.1495.
  for (int i = 0; i < 1000; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<float>(i) / 2000.0f;
  Mixer mixer;
  AudioSource source = mixer.CreateSource();
  source.SetClip(AudioClip::FromSamples(ramp, 1, 48000));
  std::vector<float> out(2 * 300);

  source.Play();
  mixer.Render(out.data(), 300);
  source.Stop();
  source.Play();  // both requests land before the audio thread runs again
  mixer.Render(out.data(), 300);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[2 * 299], ramp[299]);

  source.Stop();
  mixer.Render(out.data(), 300);
  source.Play();
  mixer.Render(out.data(), 300);
  EXPECT_EQ(out[0], 0.0f);

  mixer.Render(out.data(), 300);
  source.Play();  // while still playing
  mixer.Render(out.data(), 300);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(Mixer, SourcesWithoutClipOrVoiceStayInert) {
  Mixer mixer;
  AudioSource empty = mixer.CreateSource();
  empty.Play();
  EXPECT_FALSE(empty.IsPlaying());

  // A default-made source belongs to no mixer. Its calls are accepted and do nothing.
  AudioSource inert;
  inert.SetClip(Constant(10, 48000));
  inert.Play();
  EXPECT_FALSE(inert.IsValid());
  EXPECT_FALSE(inert.IsPlaying());

  std::vector<AudioSource> all;
  // Counting starts at 1 because `empty` already holds a voice; the loop takes the rest, so the
  // next request gets an invalid source.
  for (int i = 1; i < Mixer::kMaxVoices; ++i) all.push_back(mixer.CreateSource());
  EXPECT_TRUE(all.back().IsValid());
  EXPECT_FALSE(mixer.CreateSource().IsValid());
  all.pop_back();  // frees its voice
  EXPECT_TRUE(mixer.CreateSource().IsValid());
}

TEST(Mixer, SourceOutlivingItsMixerIsHarmless) {
  AudioSource source;
  {
    // The inner scope destroys the mixer while the source outside still refers to a voice, and the
    // calls after it must do nothing.
    Mixer mixer;
    source = mixer.CreateSource();
    source.SetClip(Constant(10, 48000));
    source.Play();
  }
  source.SetClip(Constant(20, 48000));
  source.Stop();
  EXPECT_FALSE(source.IsPlaying());
}

// The audio thread renders while the main thread swaps clips, plays, stops and
// recycles voices; replaced clips must stay alive until no render can read them.
TEST(Mixer, MainThreadChangesWhileAudioThreadRenders) {
  Mixer mixer;
  std::atomic<bool> done{false};
  std::atomic<bool> outOfRange{false};
  std::thread audio([&] {
    std::vector<float> block(2 * 64);
    while (!done.load()) {
      mixer.Render(block.data(), 64);
      for (float v : block) {
        // Written as a negated range test so that NaN, which fails both comparisons, is counted as
        // out of range.
        if (!(v >= -1.0f && v <= 1.0f)) outOfRange = true;
      }
    }
  });
  std::vector<AudioSource> sources(8);
  for (int i = 0; i < 3000; ++i) {
    AudioSource& s = sources[static_cast<std::size_t>(i % 8)];
    // Assigning over an old source gives up its voice, possibly in the middle of a render.
    if (i % 5 == 0) s = mixer.CreateSource();
    // Lengths of 32 to 81 frames lie around the 64-frame block, so clips often end or wrap inside
    // one, and every pass replaces a clip that may still be read.
    s.SetClip(Constant(32 + i % 50, 48000 - 7 * (i % 13), 0.3f));
    s.SetPitch(0.25f + static_cast<float>(i % 9));
    s.SetLoop(i % 3 == 0);
    if (i % 4 == 0) s.Stop();
    s.Play();
    (void)s.IsPlaying();
    if (i % 100 == 0) mixer.SetFloat("volume", static_cast<float>(i % 40) - 30.0f);
  }
  // The sources are released while the audio thread is still rendering, so freeing voices is
  // exercised too. The join must come before the mixer goes out of scope, because the thread uses
  // it by reference.
  sources.clear();
  done = true;
  audio.join();
  EXPECT_FALSE(outOfRange.load());
}

}  // namespace
}  // namespace rr
