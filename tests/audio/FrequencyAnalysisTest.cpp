#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/audio/Mixer.h"

namespace rr {
namespace {

constexpr int kBins = 1024;

struct Analysed {
  std::vector<float> spectrum = std::vector<float>(kBins, -1.0f);
  int peakBin = -1;
  float peak = 0.0f;
};

// Plays a looping tone, renders a few blocks and analyses the output.
Analysed AnalyseTone(float hz, float amplitude, float db = 0.0f) {
  Mixer mixer(48000);
  mixer.SetFloat("volume", db);
  AudioSource source = mixer.CreateSource();
  source.SetClip(AudioClip::Tone(hz, 1.0f, 48000, amplitude));
  source.SetLoop(true);
  source.Play();
  std::vector<float> block(2 * 1024);
  for (int i = 0; i < 8; ++i) mixer.Render(block.data(), 1024);
  Analysed a;
  EXPECT_TRUE(mixer.GetSpectrum(a.spectrum.data(), kBins));
  const auto it = std::max_element(a.spectrum.begin(), a.spectrum.end());
  a.peakBin = static_cast<int>(it - a.spectrum.begin());
  a.peak = *it;
  return a;
}

TEST(Spectrum, PeakAtTheTonesBin) {
  const Analysed a = AnalyseTone(1000.0f, 0.5f);
  // 1000 Hz / (24000 Hz / 1024 bins) = 42.7
  EXPECT_TRUE(a.peakBin == 42 || a.peakBin == 43) << a.peakBin;
  // Far from the tone the window leaves almost nothing.
  EXPECT_LT(a.spectrum[200], 1e-3f);
  EXPECT_LT(a.spectrum[5], 1e-3f);
}

TEST(Spectrum, NormalisedSoAmplitudeAReadsHalfA) {
  // Bin 48 starts at 48 × 24000 / 1024 = 1125 Hz: the tone sits exactly on it.
  const Analysed a = AnalyseTone(1125.0f, 0.5f);
  EXPECT_EQ(a.peakBin, 48);
  EXPECT_NEAR(a.peak, 0.25f, 0.005f);
  // The master gain comes before the analysis.
  const Analysed quieter = AnalyseTone(1125.0f, 0.5f, -6.0f);
  EXPECT_NEAR(quieter.peak / a.peak, 0.5f, 0.01f);
}

// The analysis reads the newest output also when a block runs past the end of the
// mixer's history and starts again at its beginning, or is longer than all of it.
TEST(Spectrum, ReadsTheNewestOutputAcrossTheHistorysEnd) {
  Mixer mixer(48000);
  AudioSource source = mixer.CreateSource();
  source.SetLoop(true);
  auto peakAfter = [&](float hz, int frames) {
    source.SetClip(AudioClip::Tone(hz, 1.0f, 48000, 0.5f));
    source.Play();
    std::vector<float> block(2 * static_cast<std::size_t>(frames));
    mixer.Render(block.data(), frames);
    std::vector<float> spectrum(kBins);
    EXPECT_TRUE(mixer.GetSpectrum(spectrum.data(), kBins));
    return static_cast<int>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
  };
  // Bins start every 24000 / 1024 Hz: 1125 Hz is bin 48, 4500 Hz bin 192, 9000 Hz bin 384.
  EXPECT_EQ(peakAfter(1125.0f, 30000), 48);
  EXPECT_EQ(peakAfter(4500.0f, 5000), 192);    // wraps after 2,768 frames
  EXPECT_EQ(peakAfter(9000.0f, 70001), 384);   // more than the whole history
  EXPECT_EQ(peakAfter(1125.0f, 2048), 48);     // exactly the analysed length
}

TEST(Spectrum, ZeroWithoutOutputAndInSilence) {
  Mixer mixer;
  std::vector<float> spectrum(kBins, -1.0f);
  ASSERT_TRUE(mixer.GetSpectrum(spectrum.data(), kBins));
  for (float v : spectrum) ASSERT_EQ(v, 0.0f);

  // A playing tone with the master gain at silence.
  mixer.SetFloat("volume", -80.0f);
  AudioSource source = mixer.CreateSource();
  source.SetClip(AudioClip::Tone(440.0f, 1.0f));
  source.SetLoop(true);
  source.Play();
  std::vector<float> block(2 * 4096);
  mixer.Render(block.data(), 4096);  // the first block ramps down from 0 dB
  mixer.Render(block.data(), 4096);
  std::fill(spectrum.begin(), spectrum.end(), -1.0f);
  ASSERT_TRUE(mixer.GetSpectrum(spectrum.data(), kBins));
  for (float v : spectrum) ASSERT_EQ(v, 0.0f);
}

// With the history off nothing is kept: the analysis reads silence. Back on, it
// starts again from the next block, so once enough has been played the spectrum is
// that of a mixer that kept its history all along.
TEST(Spectrum, HistoryOffReadsSilenceAndRestartsWhenBackOn) {
  Mixer kept(48000), paused(48000);
  std::vector<AudioSource> sources;
  for (Mixer* m : {&kept, &paused}) {
    sources.push_back(m->CreateSource());
    sources.back().SetClip(AudioClip::Tone(1125.0f, 1.0f, 48000, 0.5f));
    sources.back().SetLoop(true);
    sources.back().Play();
  }
  std::vector<float> block(2 * 1024), a(kBins), b(kBins, -1.0f);
  auto render = [&](int blocks) {
    for (int i = 0; i < blocks; ++i) {
      kept.Render(block.data(), 1024);
      paused.Render(block.data(), 1024);
    }
  };
  render(3);
  paused.KeepSpectrum(false);
  render(1);
  ASSERT_TRUE(paused.GetSpectrum(b.data(), kBins));
  for (float v : b) ASSERT_EQ(v, 0.0f);
  paused.KeepSpectrum(true);
  render(1);  // half the analysed length: the older half reads as silence
  ASSERT_TRUE(kept.GetSpectrum(a.data(), kBins));
  ASSERT_TRUE(paused.GetSpectrum(b.data(), kBins));
  EXPECT_LT(b[48], a[48] * 0.75f);
  EXPECT_GT(b[48], a[48] * 0.25f);
  render(2);
  ASSERT_TRUE(kept.GetSpectrum(a.data(), kBins));
  ASSERT_TRUE(paused.GetSpectrum(b.data(), kBins));
  EXPECT_EQ(a, b);
}

TEST(Spectrum, BinCountChangesAndLimits) {
  Mixer mixer;
  AudioSource source = mixer.CreateSource();
  source.SetClip(AudioClip::Tone(3000.0f, 1.0f));
  source.SetLoop(true);
  source.Play();
  std::vector<float> block(2 * 8192);
  mixer.Render(block.data(), 8192);
  for (int bins : {256, 1024, 64}) {
    std::vector<float> spectrum(static_cast<std::size_t>(bins));
    ASSERT_TRUE(mixer.GetSpectrum(spectrum.data(), bins));
    const int peak = static_cast<int>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
    EXPECT_NEAR(peak, 3000.0 / (24000.0 / bins), 1.0) << bins;
  }
  float dummy[4] = {7, 7, 7, 7};
  EXPECT_FALSE(mixer.GetSpectrum(dummy, 0));
  EXPECT_FALSE(mixer.GetSpectrum(dummy, Mixer::kMaxSpectrumBins + 1));
  EXPECT_EQ(dummy[0], 7.0f);
}

}  // namespace
}  // namespace rr
