/*
 * Checks the frame timing summary: each Add takes update, render and optional swap times in
 * seconds, and Of gives percentiles and the worst frame of a phase. Where frames vary, percentiles
 * are compared within 2 percent but the worst exactly. Printed captures the text report so that
 * its columns can be matched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/FrameStats.h"

namespace rr {
namespace {

std::string Printed(const FrameStats& s) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  s.Print(f);
  // open_memstream sets buf and size only on a flush or close, so the stream is closed before they
  // are read; the buffer is then ours to free.
  std::fclose(f);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

TEST(FrameStats, PercentilesAndTheWorstFrameOfEachPhase) {
  FrameStats s;
  // Frames of 1 to 1000 µs of update, in a scrambled order, and a fixed render.
  for (int i = 0; i < 1000; ++i) {
    // 337 shares no factor with 1000, so each value from 1 to 1000 comes up once: 1, 338, 675 and
    // so on.
    const int us = (i * 337) % 1000 + 1;
    s.Add(us * 1e-6, 200e-6, 16e-3);
  }
  const FrameStats::Summary u = s.Of(FramePhase::Update);
  EXPECT_EQ(u.frames, 1000);
  EXPECT_NEAR(u.p50, 500e-6, 500e-6 * 0.02);
  EXPECT_NEAR(u.p99, 990e-6, 990e-6 * 0.02);
  EXPECT_DOUBLE_EQ(u.worst, 1000e-6);
  const FrameStats::Summary r = s.Of(FramePhase::Render);
  EXPECT_DOUBLE_EQ(r.p50, 200e-6);  // one value: every percentile is it
  EXPECT_DOUBLE_EQ(r.worst, 200e-6);
  const FrameStats::Summary g = s.Of(FramePhase::Game);
  // Game adds update and render frame by frame: 500 + 200 = 700 µs at the median.
  EXPECT_NEAR(g.p50, 700e-6, 700e-6 * 0.02);
  EXPECT_DOUBLE_EQ(g.worst, 1200e-6);
  EXPECT_NEAR(s.Of(FramePhase::Swap).p99, 16e-3, 16e-3 * 0.02);
}

TEST(FrameStats, OneStallShowsAsTheWorstButNotInP99) {
  FrameStats s;
  for (int i = 0; i < 999; ++i) s.Add(16e-6, 0);
  s.Add(50e-3, 0);
  const FrameStats::Summary u = s.Of(FramePhase::Update);
  EXPECT_NEAR(u.p99, 16e-6, 16e-6 * 0.02);
  EXPECT_DOUBLE_EQ(u.worst, 50e-3);
}

TEST(FrameStats, HeadlessFramesHaveNoSwapAndResetForgetsAll) {
  FrameStats s;
  s.Add(1e-3, 2e-3);
  EXPECT_EQ(s.frames(), 1);
  EXPECT_EQ(s.Of(FramePhase::Swap).frames, 0);
  const std::string text = Printed(s);
  EXPECT_NE(text.find("1 frames"), std::string::npos) << text;
  EXPECT_NE(text.find("  render submission                2.000     2.000     2.000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  swap wait                            -         -         -\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  update + render                  3.000     3.000     3.000\n"), std::string::npos) << text;
  s.Reset();
  EXPECT_EQ(s.frames(), 0);
  EXPECT_EQ(s.Of(FramePhase::Update).worst, 0);
}

}  // namespace
}  // namespace rr
