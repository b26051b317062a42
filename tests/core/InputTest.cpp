#include <gtest/gtest.h>

#include "engine/input/FingerIds.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/input/KeyBindings.h"
#include "engine/storage/Settings.h"

#include <filesystem>
#include <vector>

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

// A remapped key moves the climber; the old letter no longer does, the arrows still do.
TEST(InputTest, RemappedKeysAreUsedAndTheArrowsStay) {
  Input in;
  EXPECT_TRUE(in.Bind(Action::Left, Key::J));
  EXPECT_FALSE(in.Bind(Action::Right, Key::Enter));  // menus own Enter
  EXPECT_EQ(in.binding(Action::Right), Key::D);
  struct Case {
    Key key;
    Action action;
    bool moves;
  } cases[] = {{Key::J, Action::Left, true},   {Key::A, Action::Left, false}, {Key::Left, Action::Left, true},
               {Key::D, Action::Right, true},  {Key::W, Action::Up, true},    {Key::PadA, Action::Up, true},
               {Key::PadA, Action::Left, false}};
  for (const Case& c : cases) {
    in.BeginFrame();
    in.KeyDown(c.key);
    EXPECT_EQ(in.GetActionDown(c.action), c.moves) << KeyName(c.key);
    in.KeyUp(c.key);
  }
  in.KeyDown(Key::J);
  EXPECT_EQ(in.GetAxisRaw("Horizontal"), -1);
}

// Listening takes the next key as the binding, unseen by the game; a key that
// cannot be bound cancels. The bindings survive a save and a load, and a damaged
// stored name keeps the default.
TEST(InputTest, ListeningRebindsAndTheBindingsAreStored) {
  Input in;
  in.ListenForBinding(Action::Up);
  in.BeginFrame();
  in.KeyDown(Key::Space);
  EXPECT_EQ(in.binding(Action::Up), Key::Space);
  EXPECT_FALSE(in.GetKeyDown(Key::Space));
  EXPECT_FALSE(in.listening(Action::Up));
  in.KeyUp(Key::Space);

  in.ListenForBinding(Action::Left);
  in.BeginFrame();
  in.KeyDown(Key::Escape);
  EXPECT_EQ(in.binding(Action::Left), Key::A);
  EXPECT_FALSE(in.GetKeyDown(Key::Escape));
  EXPECT_FALSE(in.listening(Action::Left));

  const auto dir = std::filesystem::temp_directory_path() / "rr_input_bindings";
  std::filesystem::remove_all(dir);
  {
    Settings st(dir.string());
    StoreBindings(in, st);
    st.SetString("KeyRight", "Enter");
    ASSERT_TRUE(st.Save());
  }
  Settings st(dir.string());
  ASSERT_TRUE(st.Load());
  Input fresh;
  LoadBindings(fresh, st);
  EXPECT_EQ(fresh.binding(Action::Up), Key::Space);
  EXPECT_EQ(fresh.binding(Action::Left), Key::A);
  EXPECT_EQ(fresh.binding(Action::Right), Key::D);
  std::filesystem::remove_all(dir);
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

TEST(FingerIdsTest, NewFingersTakeTheLowestFreeNumberAndTheMouseHoldsZero) {
  struct Step {
    long finger;
    bool down;  // false: the finger lifts (its number is asked for, then freed)
    bool mouseHeld;
    int number;
  };
  FingerIds<long> ids;
  EXPECT_EQ(ids.Number(5, false, false), -1);  // a move of a finger never seen
  for (const Step& s : std::vector<Step>{{10, true, true, 1},     // the mouse is touch 0
                                         {11, true, false, 0},    // mouse let go: 0 is free
                                         {12, true, false, 2},
                                         {10, false, false, 1},   // lifting keeps the number until freed
                                         {13, true, false, 1},    // the freed number comes back first
                                         {11, true, true, 0}}) {  // a known finger keeps its number
    SCOPED_TRACE(s.finger);
    EXPECT_EQ(ids.Number(s.finger, s.down, s.mouseHeld), s.number);
    if (!s.down) ids.Release(s.finger);
  }
  ids.Clear();
  EXPECT_EQ(ids.Number(12, false, false), -1);
  EXPECT_EQ(ids.Number(14, true, false), 0);
}

}  // namespace
}  // namespace rr
