// The leaderboard's list on the real screen: a hundred rows scroll through a
// window that ends above BACK, by keys and by drags, and the rows keep the
// places the client gave them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_background/AudioController.h"
#include "audio_background/AudioSpectrum.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/UIRect.h"
#include "game/GameManager.h"
#include "online/Leaderboard.h"
#include "scenes/MainScene.h"
#include "tests/support/TestScene.h"

namespace rr {
namespace {

struct Board : test::TestScene {
  GameManager* gm = nullptr;
  ScrollList* list = nullptr;
  GameObject* content = nullptr;
  GameObject* back = nullptr;

  Board()
      : TestScene(test::TestSceneOptions().WithMixer(48000).WithFreshSettings(TempFolder("rr_ui_leaderboard_list"))) {
    app.assetsPath = RR_ASSETS_DIR;
    app.dataPath = folder;
    app.headless = true;
    GameManager::instance = nullptr;
    SceneOptions options;
    options.assetsPath = RR_ASSETS_DIR;
    options.seed = 5;
    BuildMainScene(*scene, options);
    gm = GameManager::instance;
    content = gm->leaderboard->content.Get();
    list = content->parent()->GetComponent<ScrollList>();
    for (GameObject* c : gm->leaderboardUI->children())
      if (c->name == "BACK") back = c;
    Frame();
    gm->TitleToLeaderboard();
    for (int i = 0; i < 40; ++i) Frame();
  }
  ~Board() {
    scene.reset();
    // The scene's teardown lets them forget themselves; cleared again so that no
    // later board can find a stale one.
    GameManager::instance = nullptr;
    AudioController::instance = nullptr;
    AudioSpectrum::instance = nullptr;
  }
  void Frame(const std::function<void(Input&)>& events = {}) {
    input.BeginFrame();
    if (events) events(input);
    TestScene::Frame();
  }
  void Key(Key k) {
    Frame([k](Input& in) { in.KeyDown(k); });
    Frame([k](Input& in) { in.KeyUp(k); });
  }
  // Rows as the client places them: 100 units apart from 600 down.
  std::vector<GameObject*> Fill(int n) {
    std::vector<GameObject*> rows;
    for (int i = 0; i < n; ++i) {
      GameObject* row = scene->Clone(gm->leaderboard->template_, content->transform().position(), glm::quat(1, 0, 0, 0),
                                     content);
      row->transform().SetLocalPosition({0, 600.0f - 100.0f * static_cast<float>(i), 0});
      rows.push_back(row);
    }
    Frame();
    return rows;
  }
  std::vector<int> Shown(const std::vector<GameObject*>& rows) const {
    std::vector<int> shown;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->activeSelf()) shown.push_back(static_cast<int>(i));
    return shown;
  }
  // Every shown row lies inside the screen and wholly above BACK.
  void ExpectClear(const std::vector<GameObject*>& rows) const {
    EventSystem* es = EventSystem::current;
    const float backTop = es->CanvasPosition(*back).y + back->GetComponent<UIRect>()->size.y * 0.5f;
    const float screenTop = es->CanvasExtent().y * 0.5f;
    for (int i : Shown(rows)) {
      const float y = es->CanvasPosition(*rows[static_cast<size_t>(i)]).y;
      EXPECT_GT(y - list->rowHeight * 0.5f, backTop) << "row " << i;
      EXPECT_LT(y + list->rowHeight * 0.5f, screenTop) << "row " << i;
    }
  }
  glm::vec2 Pixels(glm::vec2 canvas) const { return EventSystem::current->CanvasToScreen(canvas); }
};

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i < to; ++i) r.push_back(i);
  return r;
}

TEST(LeaderboardList, AHundredRowsScrollByKeysAndDragsAboveBack) {
  Board b;
  ASSERT_NE(b.list, nullptr);
  ASSERT_NE(b.back, nullptr);
  const std::vector<GameObject*> rows = b.Fill(100);
  const std::vector<int> first = b.Shown(rows);
  ASSERT_GT(first.size(), 15u);
  EXPECT_EQ(first, Range(0, static_cast<int>(first.size())));
  b.ExpectClear(rows);
  const int window = static_cast<int>(first.size());

  EXPECT_EQ(EventSystem::current->focused.Get(), b.list);  // the list has the keys on arrival
  b.Key(Key::Down);
  EXPECT_EQ(b.Shown(rows), Range(1, window + 1));
  b.Key(Key::PageDown);
  EXPECT_EQ(b.Shown(rows).front(), window);  // a page on, the last row of the page before stays
  for (int i = 0; i < 10; ++i) b.Key(Key::PageDown);
  EXPECT_EQ(b.Shown(rows), Range(100 - window, 100));
  EXPECT_EQ(b.list->scroll(), b.list->maxScroll());
  b.ExpectClear(rows);
  b.Key(Key::Down);  // at the end the arrow moves on to BACK
  EXPECT_EQ(EventSystem::current->focused.Get(), b.back->GetComponent<Selectable>());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->transform().localPosition().y, 600.0f - 100.0f * static_cast<float>(i));
  }

  // A finger drags the list down by 5 rows, then past its top, where it stops.
  const glm::vec2 from = b.Pixels(EventSystem::current->CanvasPosition(b.list->gameObject()));
  const float row = b.Pixels(glm::vec2(0, b.list->rowHeight)).y - b.Pixels(glm::vec2(0)).y;
  b.Frame([&](Input& in) { in.TouchDown(0, from); });
  b.Frame([&](Input& in) { in.TouchMove(0, from - glm::vec2(0, 5 * row)); });
  EXPECT_EQ(b.Shown(rows), Range(95 - window, 95));
  b.Frame([&](Input& in) { in.TouchMove(0, from - glm::vec2(0, 200 * row)); });
  b.Frame([&](Input& in) { in.TouchUp(0, from - glm::vec2(0, 200 * row)); });
  EXPECT_EQ(b.list->scroll(), 0.0f);
  EXPECT_EQ(b.Shown(rows), first);
  b.ExpectClear(rows);
}

TEST(LeaderboardList, AShortListStaysPutAndANewVisitStartsAtTheTop) {
  Board b;
  ASSERT_NE(b.list, nullptr);
  std::vector<GameObject*> rows = b.Fill(3);
  b.Key(Key::PageDown);
  EXPECT_EQ(b.list->scroll(), 0.0f);
  EXPECT_EQ(b.Shown(rows), Range(0, 3));

  for (GameObject* r : rows) b.scene->Destroy(r);
  rows = b.Fill(60);
  b.Key(Key::PageDown);
  EXPECT_GT(b.list->scroll(), 0.0f);
  b.gm->LeaderboardToTitle();
  for (int i = 0; i < 40; ++i) b.Frame();
  b.gm->TitleToLeaderboard();
  for (int i = 0; i < 40; ++i) b.Frame();
  EXPECT_EQ(b.list->scroll(), 0.0f);
  EXPECT_EQ(b.Shown(rows).front(), 0);
}

}  // namespace
}  // namespace rr
