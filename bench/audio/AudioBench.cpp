// Mixing cost per audio callback block and spectrum cost per game frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/audio/Mixer.h"

namespace {

void BM_Mix16Voices(benchmark::State& state) {
  rr::Mixer mixer(48000);
  std::vector<rr::AudioSource> sources;
  for (int i = 0; i < 16; ++i) {
    sources.push_back(mixer.CreateSource());
    // Mixed mono and stereo clips at other rates and pitches: every voice resamples.
    if (i % 2 == 0) {
      sources.back().SetClip(rr::AudioClip::Tone(220.0f + 40.0f * i, 2.0f, 44100, 0.1f));
    } else {
      std::vector<float> stereo(2 * 22050);
      for (std::size_t k = 0; k < stereo.size(); ++k) stereo[k] = 0.05f * static_cast<float>(k % 97) / 97.0f;
      sources.back().SetClip(rr::AudioClip::FromSamples(std::move(stereo), 2, 22050));
    }
    sources.back().SetPitch(0.8f + 0.05f * i);
    sources.back().SetLoop(true);
    sources.back().Play();
  }
  mixer.SetFloat("volume", 6.0f);  // pushes some peaks into the soft clip
  std::vector<float> block(2 * 1024);
  for (auto _ : state) {
    mixer.Render(block.data(), 1024);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Mix16Voices)->Unit(benchmark::kMicrosecond);

// The game's own mix in a headless frame: the music a little above pitch 1 under two
// effects at pitch 1, panned, all mono at the mixer's rate, 800 frames a block.
void BM_GameMix(benchmark::State& state) {
  rr::Mixer mixer(48000);
  std::vector<rr::AudioSource> sources;
  const float pitch[] = {1.00000525f, 1.0f, 1.0f};
  const float volume[] = {0.35f, 0.3f, 0.3f};
  const float pan[] = {0.0f, -0.6f, 0.4f};
  const float hz[] = {110.0f, 660.0f, 990.0f};
  for (int i = 0; i < 3; ++i) {
    sources.push_back(mixer.CreateSource());
    sources.back().SetClip(rr::AudioClip::Tone(hz[i], i == 0 ? 8.0f : 0.5f, 48000, 0.7f));
    sources.back().SetPitch(pitch[i]);
    sources.back().SetVolume(volume[i]);
    sources.back().SetPan(pan[i]);
    sources.back().SetLoop(true);
    sources.back().Play();
  }
  std::vector<float> block(2 * 800);
  for (auto _ : state) {
    mixer.Render(block.data(), 800);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_GameMix)->Unit(benchmark::kMicrosecond);

void BM_Spectrum(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  rr::Mixer mixer(48000);
  rr::AudioSource source = mixer.CreateSource();
  source.SetClip(rr::AudioClip::Tone(440.0f, 1.0f));
  source.SetLoop(true);
  source.Play();
  std::vector<float> block(2 * 4096);
  for (int i = 0; i < 4; ++i) mixer.Render(block.data(), 4096);
  std::vector<float> spectrum(static_cast<std::size_t>(bins));
  for (auto _ : state) {
    mixer.GetSpectrum(spectrum.data(), bins);
    benchmark::DoNotOptimize(spectrum.data());
  }
}
BENCHMARK(BM_Spectrum)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
