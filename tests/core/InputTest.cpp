#include <gtest/gtest.h>

#include "engine/input/Input.h"
#include "engine/input/InputScript.h"

namespace rr {
namespace {

TEST(InputTest, TouchPhasesAndDeltasAcrossFrames) {
  Input in;
  in.BeginFrame();
  in.TouchDown(0, {10, 10});
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Began);
  in.BeginFrame();
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Stationary);
  in.TouchMove(0, {13, 6});
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(in.GetTouch(0).deltaPosition, glm::vec2(3, -4));
  in.BeginFrame();
  in.TouchUp(0, {13, 6});
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Ended);
  in.BeginFrame();
  EXPECT_EQ(in.touchCount(), 0);
}

TEST(InputTest, AxesFromArrowsAndWasd) {
  Input in;
  in.KeyDown(Key::Left);
  EXPECT_EQ(in.GetAxisRaw("Horizontal"), -1);
  EXPECT_TRUE(in.anyKeyDown());
  in.KeyDown(Key::D);
  EXPECT_EQ(in.GetAxisRaw("Horizontal"), 0);
  in.BeginFrame();
  EXPECT_FALSE(in.anyKeyDown());
  in.KeyUp(Key::Left);
  EXPECT_EQ(in.GetAxisRaw("Horizontal"), 1);
  in.KeyDown(Key::S);
  EXPECT_EQ(in.GetAxisRaw("Vertical"), -1);
  EXPECT_EQ(in.GetAxisRaw("Jump"), 0);
}

TEST(InputScriptTest, AppliesEventsOnTheirFrameAndRejectsBadLines) {
  std::string error;
  auto script = InputScript::Parse("# a tap and a key\n3 touch down 0 90 160\n4 touch up 0 90 200\n2 key down Up\n", error);
  ASSERT_TRUE(script) << error;
  Input in;
  in.BeginFrame();
  script->Apply(2, in);
  EXPECT_EQ(in.GetAxisRaw("Vertical"), 1);
  EXPECT_EQ(in.touchCount(), 0);
  in.BeginFrame();
  script->Apply(3, in);
  EXPECT_EQ(in.touchCount(), 1);

  for (const char* bad : {"x key down Up", "0 key down Up", "1 key press Up", "1 key down Jump", "1 touch down 0 1",
                          "1 wiggle"}) {
    EXPECT_FALSE(InputScript::Parse(bad, error)) << bad;
    EXPECT_NE(error.find("line 1"), std::string::npos);
  }
}

}  // namespace
}  // namespace rr
