// The UI facilities: colour mark-up, the name field's editing, and the event
// system's focus, presses, drags and Escape, driven by scripted input.
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/render/Markup.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "tests/support/TestScene.h"

namespace rr {
namespace {

TEST(Markup, OnlyPairedWellFormedColourTagsCount) {
  struct Case {
    const char* text;
    const char* visible;
    int coloredRuns;
  };
  const Case cases[] = {
      {"<color=#ff206e>1\t\t\tbob</color>", "1\t\t\tbob", 1},
      {"plain", "plain", 0},
      {"a<b>c</b>", "a<b>c</b>", 0},
      {"</color>x", "</color>x", 0},
      {"<color=#ff0000>never closed", "<color=#ff0000>never closed", 0},
      {"<color=#ff000>x</color>", "<color=#ff000>x</color>", 0},
      {"<color=#ff0000aa>x</color>", "<color=#ff0000aa>x</color>", 0},
      {"<color=red>x</color>", "<color=red>x</color>", 0},
      {"<color=#ff0000>x</color></color>", "x</color>", 1},
      {"<<color=#00ff00>>x</color>", "<>x", 1},
      {"<color=#ff0000>a<color=#00ff00>b</color>", "<color=#ff0000>ab", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VisibleText(c.text), c.visible);
    int colored = 0;
    for (const MarkupRun& r : ParseMarkup(c.text)) colored += r.colored;
    EXPECT_EQ(colored, c.coloredRuns);
  }
}

TEST(Markup, NestedTagsRestoreTheOuterColour) {
  const auto runs = ParseMarkup("<color=#ff0000>a<color=#00ff00>b</color>c</color>d");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].color, glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(runs[1].color, glm::vec4(0, 1, 0, 1));
  EXPECT_EQ(runs[2].text, "c");
  EXPECT_EQ(runs[2].color, glm::vec4(1, 0, 0, 1));
  EXPECT_FALSE(runs[3].colored);
  glm::vec4 own;
  ASSERT_TRUE(ParseMarkupColor("#ff206e", own));
  EXPECT_NEAR(own.g, 32.0f / 255.0f, 1e-6f);
}

TEST(InputField, EditsAtTheCaretWithinSixteenCharacters) {
  Scene scene;
  InputField* f = nullptr;
  {
    Scene::BuildScope b(scene);
    f = scene.CreateObject("Name")->AddComponent<InputField>();
  }
  f->Insert("Ann\x01\n");  // control characters never get in
  EXPECT_EQ(f->text, "Ann");
  EXPECT_EQ(f->caret, 3u);
  f->MoveCaret(-1);
  f->Insert("\xc3\xa9");  // é, two bytes, one character
  EXPECT_EQ(f->text, "An\xc3\xa9n");
  f->Backspace();
  EXPECT_EQ(f->text, "Ann");
  f->Home();
  f->Delete();
  EXPECT_EQ(f->text, "nn");
  f->End();
  f->Insert("0123456789abcdefgh");
  EXPECT_EQ(InputField::Length(f->text), InputField::kMaxLength);
  EXPECT_EQ(f->text, "nn0123456789abcd");
  f->MoveCaret(-100);
  EXPECT_EQ(f->caret, 0u);
  f->Backspace();  // nothing before the caret
  EXPECT_EQ(f->text, "nn0123456789abcd");
}

// A 200 × 200 screen; the canvas is drawn one unit per pixel, origin at the centre.
struct Ui : test::TestScene {
  EventSystem* events = nullptr;
  GameObject* panel = nullptr;
  Button* first = nullptr;
  Button* second = nullptr;
  Slider* slider = nullptr;
  InputField* field = nullptr;
  int firstPresses = 0, secondPresses = 0, backs = 0;

  Ui() : TestScene(test::TestSceneOptions().WithoutPhysics()) {
    app.screenWidth = 200;
    app.screenHeight = 200;
    Scene::BuildScope b(*scene);
    GameObject* canvas = scene->CreateObject("Canvas");
    events = canvas->AddComponent<EventSystem>();
    panel = scene->CreateObject("Panel", canvas);
    panel->AddComponent<Panel>()->onBack = [this] { ++backs; };
    first = AddButton("First", {0, 40}, firstPresses);
    second = AddButton("Second", {0, 10}, secondPresses);
    GameObject* s = scene->CreateObject("Slider", panel);
    s->transform().SetLocalPosition({0, -20, 0});
    s->AddComponent<UIRect>()->size = {100, 10};
    slider = s->AddComponent<Slider>();
    GameObject* n = scene->CreateObject("Name", panel);
    n->transform().SetLocalPosition({0, -50, 0});
    n->AddComponent<UIRect>()->size = {100, 12};
    field = n->AddComponent<InputField>();
  }
  Button* AddButton(const char* name, glm::vec2 pos, int& presses) {
    GameObject* o = scene->CreateObject(name, panel);
    o->transform().SetLocalPosition({pos, 0});
    o->AddComponent<UIRect>()->size = {80, 16};
    auto* b = o->AddComponent<Button>();
    b->onClick = [&presses] { ++presses; };
    return b;
  }
  // One frame with these events applied first, as a platform would.
  void Frame(const std::function<void(Input&)>& events = {}) {
    input.BeginFrame();
    if (events) events(input);
    TestScene::Frame();
  }
  void Key(Key k) {
    Frame([k](Input& in) { in.KeyDown(k); });
    Frame([k](Input& in) { in.KeyUp(k); });
  }
  // Canvas point to screen pixels.
  static glm::vec2 At(glm::vec2 canvas) { return canvas + glm::vec2(100, 100); }
};

TEST(EventSystem, KeysMoveTheFocusAndPress) {
  Ui ui;
  ui.Frame();
  EXPECT_EQ(ui.events->focused.Get(), ui.first);  // the first on screen takes the focus
  ui.Key(Key::Enter);
  ui.Key(Key::Down);
  ui.Key(Key::Space);
  EXPECT_EQ(ui.firstPresses, 1);
  EXPECT_EQ(ui.secondPresses, 1);
  ui.Key(Key::Tab);
  EXPECT_EQ(ui.events->focused.Get(), ui.slider);
  ui.Key(Key::Right);  // on a slider the side keys move the value, not the focus
  ui.Key(Key::Right);
  EXPECT_NEAR(ui.slider->value, 0.2f, 1e-5f);
  ui.Key(Key::Up);
  ui.Key(Key::Up);
  ui.Key(Key::Up);  // wraps round to the last
  EXPECT_EQ(ui.events->focused.Get(), ui.field);
  ui.Key(Key::Escape);
  EXPECT_EQ(ui.backs, 1);
  EXPECT_TRUE(ui.events->keyboardMode);
  EXPECT_EQ(ui.field->shownState(), Selectable::State::Focused);
}

TEST(EventSystem, TouchesPressWhatTheyLiftFrom) {
  Ui ui;
  ui.Frame();
  const glm::vec2 onFirst = Ui::At({30, 44}), onSecond = Ui::At({0, 10}), off = Ui::At({0, 90});
  ui.Frame([&](Input& in) { in.TouchDown(0, onFirst); });
  EXPECT_EQ(ui.first->shownState(), Selectable::State::Pressed);
  ui.Frame([&](Input& in) { in.TouchUp(0, onFirst); });
  EXPECT_EQ(ui.firstPresses, 1);
  // Slid off before lifting: no press.
  ui.Frame([&](Input& in) { in.TouchDown(0, onSecond); });
  ui.Frame([&](Input& in) { in.TouchMove(0, off); });
  ui.Frame([&](Input& in) { in.TouchUp(0, off); });
  EXPECT_EQ(ui.secondPresses, 0);
  // Down and up within one frame still taps.
  ui.Frame([&](Input& in) {
    in.TouchDown(0, onSecond);
    in.TouchUp(0, onSecond);
  });
  EXPECT_EQ(ui.secondPresses, 1);
  // A panel mid-turn takes nothing, though its edge-on buttons still have some width.
  ui.panel->transform().SetLocalEulerAngles({0, -30, 0});
  ui.Frame([&](Input& in) { in.TouchDown(0, Ui::At({0, 40})); });
  ui.Frame([&](Input& in) { in.TouchUp(0, Ui::At({0, 40})); });
  ui.Key(Key::Enter);
  EXPECT_EQ(ui.firstPresses, 1);
  ui.panel->transform().SetLocalEulerAngles({0, 0, 0});
  ui.panel->SetActive(false);
  ui.Key(Key::Enter);
  ui.Key(Key::Escape);
  EXPECT_EQ(ui.firstPresses + ui.secondPresses + ui.backs, 2);
}

TEST(EventSystem, FollowsTheCanvasAsItChanges) {
  Ui ui;
  ui.Frame();
  // Added after the first frame: laid out, then pressed in that same frame.
  int thirdPresses = 0;
  Button* third = ui.AddButton("Third", {0, 70}, thirdPresses);
  auto* rect = third->gameObject().GetComponent<UIRect>();
  rect->anchored = true;
  rect->anchor = {0.5f, 1};
  rect->anchoredPosition = {0, -20};
  const glm::vec2 onThird = Ui::At({0, 84});  // off where it was put, on where the layout puts it
  ui.Frame([&](Input& in) {
    in.TouchDown(0, onThird);
    in.TouchUp(0, onThird);
  });
  EXPECT_EQ(thirdPresses, 1);
  // Marked for removal: nothing of it takes input, in that frame or after.
  ui.scene->Destroy(&third->gameObject());
  for (int i = 0; i < 2; ++i) {
    ui.Frame([&](Input& in) {
      in.TouchDown(0, onThird);
      in.TouchUp(0, onThird);
    });
  }
  EXPECT_EQ(thirdPresses, 1);
  // A look that shows another element: that one gets its look in the same pass.
  int badgeLooks = 0;
  GameObject* badge = ui.scene->CreateObject("Badge", ui.panel);
  badge->AddComponent<Button>()->onState = [&badgeLooks](Selectable::State) { ++badgeLooks; };
  badge->SetActive(false);
  ui.Frame();
  ui.first->onState = [badge](Selectable::State st) { badge->SetActive(st == Selectable::State::Focused); };
  ui.events->SetFocus(ui.first);
  ui.events->keyboardMode = true;
  ui.Frame();
  EXPECT_TRUE(badge->activeSelf());
  EXPECT_EQ(badgeLooks, 1);
}

TEST(EventSystem, SliderFollowsTheDragAndFieldTakesTyping) {
  Ui ui;
  int changes = 0;
  ui.slider->onValueChanged = [&](float) { ++changes; };
  ui.Frame();
  ui.Frame([&](Input& in) { in.TouchDown(0, Ui::At({-25, -20})); });
  EXPECT_NEAR(ui.slider->value, 0.25f, 1e-5f);
  ui.Frame([&](Input& in) { in.TouchMove(0, Ui::At({80, 0})); });  // beyond the end: clamped
  EXPECT_FLOAT_EQ(ui.slider->value, 1.0f);
  ui.Frame([&](Input& in) { in.TouchUp(0, Ui::At({80, 0})); });
  EXPECT_EQ(changes, 2);

  // Typing with no field in focus goes to the screen's field.
  ui.Frame([](Input& in) { in.TypeText("Zoe"); });
  EXPECT_EQ(ui.events->focused.Get(), ui.field);
  EXPECT_TRUE(ui.field->editing);
  EXPECT_TRUE(ui.events->wantsTextInput);
  ui.Key(Key::Backspace);
  ui.Frame([](Input& in) { in.TypeText(" <color=#ff0000>"); });
  EXPECT_EQ(ui.field->text, "Zo <color=#ff000");
  ui.Key(Key::Home);
  ui.Key(Key::Delete);
  ui.Key(Key::Enter);  // done: the focus moves on, wrapping to the first
  EXPECT_FALSE(ui.field->editing);
  EXPECT_EQ(ui.field->text, "o <color=#ff000");
  EXPECT_EQ(ui.events->focused.Get(), ui.first);
  EXPECT_EQ(ui.firstPresses, 0);
}

}  // namespace
}  // namespace rr
