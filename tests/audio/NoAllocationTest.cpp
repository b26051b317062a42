// Replaces the global allocator of this test binary to prove that the audio
// thread's Render (and a repeated GetSpectrum) never allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/audio/Mixer.h"
#include "tests/support/AllocationCounter.h"


namespace rr {
namespace {

TEST(MixerAllocation, RenderAndRepeatedSpectrumAllocateNothing) {
  Mixer mixer;
  std::vector<AudioSource> sources;
  for (int i = 0; i < 16; ++i) {
    sources.push_back(mixer.CreateSource());
    sources.back().SetClip(AudioClip::Tone(200.0f + 50.0f * i, 0.05f));
    sources.back().SetLoop(i % 2 == 0);
    sources.back().SetPitch(0.5f + 0.1f * i);
    sources.back().Play();
  }
  std::vector<float> block(2 * 1024);
  std::vector<float> spectrum(1024);
  ASSERT_TRUE(mixer.GetSpectrum(spectrum.data(), 1024));  // builds the plan

  const long before = rr::test::Allocations();
  for (int i = 0; i < 20; ++i) {
    if (i == 10) mixer.SetFloat("volume", -12.0f);
    mixer.Render(block.data(), 1024);
    sources[static_cast<std::size_t>(i % 16)].Stop();
    sources[static_cast<std::size_t>((i + 3) % 16)].Play();
  }
  ASSERT_TRUE(mixer.GetSpectrum(spectrum.data(), 1024));
  EXPECT_EQ(rr::test::Allocations() - before, 0);
}

}  // namespace
}  // namespace rr
