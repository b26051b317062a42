// The shipped mix as a player hears it: a minute of bot play keeps headroom,
// and the game-over tally patters and closes on a chord instead of buzzing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio_background/AudioController.h"
#include "audio_background/MusicPlayer.h"
#include "player/Bot.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

float Db(float linear) { return 20.0f * std::log10(std::max(linear, 1e-9f)); }

// Left channel of what the mixer played during the frames.
std::vector<float> Record(test::MainGame& g, int frames) {
  std::vector<float> left;
  for (int f = 0; f < frames; ++f) {
    g.Play();
    const auto block = g.audio.LastBlock();
    for (size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
  }
  return left;
}

// Power of one frequency (Goertzel), relative to the signal's length.
float Power(const std::vector<float>& x, float hz, int rate) {
  const float w = 2.0f * std::numbers::pi_v<float> * hz / static_cast<float>(rate);
  float s1 = 0, s2 = 0;
  for (float v : x) {
    const float s = v + 2.0f * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - 2.0f * std::cos(w) * s1 * s2) / static_cast<float>(x.size() * x.size());
}

TEST(Mix, AMinuteOfBotPlayKeepsHeadroom) {
  test::MainGame g(test::TestScene::TempFolder("rr_mix_play"), 2);
  Bot bot;
  g.gm->TitleToPlay();
  float peak = 0;
  for (int f = 0; f < 3600; ++f) {
    g.input.BeginFrame();
    bot.Think(*g.scene, g.input);
    g.Play();
    for (float v : g.audio.LastBlock()) peak = std::max(peak, std::abs(v));
    if (!g.gm->inGame && !g.gm->inTut && g.gm->turning() == 0) g.gm->GameOverToPlay();
  }
  // The sounds are mastered near full scale; together with the music they must
  // stay well under it (they used to reach -0.3 dBFS and ride the soft clipper).
  EXPECT_LT(Db(peak), -3.0f);
}

TEST(Mix, TallyPattersAndEndsOnAChord) {
  test::MainGame g(test::TestScene::TempFolder("rr_mix_tally"));
  g.Play(2);
  if (auto* music = g.scene->Find("Audio")->GetComponent<MusicPlayer>()) music->source.Stop();
  g.Play(30);
  g.gm->score = 5000;  // 98 steps of the tally
  g.gm->StartRoutine("AddUpScore", g.gm->AddUpScore());
  std::vector<float> tally;
  while (g.gm->IsRoutineRunning("AddUpScore") && tally.size() < 48000u * 4) {
    const auto more = Record(g, 1);
    tally.insert(tally.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(g.gm->IsRoutineRunning("AddUpScore"));
  const std::vector<float> after = Record(g, 30);

  // Ticks with quiet between them: count the runs of 5 ms below -50 dBFS.
  int gaps = 0, quiet = 0;
  for (float v : tally) {
    quiet = std::abs(v) < 0.003f ? quiet + 1 : 0;
    gaps += quiet == 240;
  }
  EXPECT_GE(gaps, 10) << "a tick a frame is one unbroken buzz";
  float peak = 0;
  for (float v : tally) peak = std::max(peak, std::abs(v));
  EXPECT_LT(Db(peak), -12.0f) << "the tally stays under the play's sounds";

  // The closing chord: C, E and G stand out against the notes between them.
  const float c = Power(after, 523.25f, 48000), e = Power(after, 659.26f, 48000), gs = Power(after, 783.99f, 48000);
  const float between = std::max(Power(after, 587.33f, 48000), Power(after, 698.46f, 48000));
  EXPECT_GT(std::min({c, e, gs}), 10 * between);
}

}  // namespace
}  // namespace rr
