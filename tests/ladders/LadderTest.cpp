#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "player/LoggedMovementController.h"
#include "tests/game/PlayField.h"

namespace rr {
namespace {

using testing::LadderTemplate;
using testing::MakeTemplate;
using testing::SegmentTemplate;
using testing::PlayField;

class LadderTest : public ::testing::Test {
 protected:
  PlayField w;
  void SetUp() override {
    w.Frames(1);
    w.gen->SetEnabled(false);  // only the ladders each test makes
    for (int i = 0; i < w.gen->gameObject().childCount(); ++i) w.scene->Destroy(w.gen->gameObject().GetChild(i));
    w.Frames(1);
  }
  template <class L>
  L* Make(TemplateRef t, float x = 0) {
    GameObject* o = w.scene->Clone(t, glm::vec3(x, 100, -1));
    return o->GetComponent<L>();
  }
  template <class L = Ladder>
  L* MakeBuilt(TemplateRef t, float x = 0) {
    L* l = Make<L>(t, x);
    w.scene->RunFrame(0);  // start: segments built
    return l;
  }
  float ViewTop() const { return w.camera->transform().position().y + w.camera->orthographicSize; }
};

TEST_F(LadderTest, LengthFollowsTheMiscDrawAndThePace) {
  struct Case {
    const char* tag;
    int minSize, maxSize;
    float comboSpeed;
    float span;
  };
  const Case cases[] = {
      {"", 3, 5, 0, 3}, {"", 3, 5, 2.7f, 3.5f}, {"", 3, 5, 3.9f, 3.75f}, {"Snake", 3, 5, 3.9f, 3}, {"", 1, 1, 0, 1}};
  for (const Case& c : cases) {
    w.gm->comboSpeed = c.comboSpeed;
    std::set<int> seen;
    for (int n = 0; n < 200; ++n) {
      Random::State s = GameManager::miscState;
      const float r = Random::Value(s);
      Ladder* l = Make<Ladder>(LadderTemplate<Ladder>(c.tag, c.minSize, c.maxSize, -1));
      EXPECT_EQ(l->height, c.minSize + static_cast<int>(r * c.span));
      EXPECT_EQ(GameManager::miscState, s);  // exactly one draw
      EXPECT_FLOAT_EQ(l->transform().position().y, ViewTop() + 0.5f * l->height);
      seen.insert(l->height);
      w.scene->Destroy(&l->gameObject());
    }
    EXPECT_EQ(*seen.begin(), c.minSize) << c.span;
    EXPECT_EQ(*seen.rbegin(), c.minSize + static_cast<int>(c.span - 0.001f)) << c.span;
  }
}

struct Seg {
  float dy;  // below the root
  const char* tag;
  const char* name;
};

void ExpectSegments(const Ladder& l, const std::vector<Seg>& want) {
  ASSERT_EQ(l.segmentCount(), static_cast<int>(want.size()));
  const float rootY = l.transform().position().y;
  for (size_t i = 0; i < want.size(); ++i) {
    GameObject* s = l.Segment(static_cast<int>(i));
    ASSERT_NE(s, nullptr) << i;
    EXPECT_NEAR(rootY - s->transform().position().y, want[i].dy, 1e-4f) << i;
    EXPECT_EQ(s->tag, want[i].tag) << i;
    EXPECT_EQ(s->name, want[i].name) << i;
    EXPECT_EQ(s->parent(), &l.gameObject());
  }
}

TEST_F(LadderTest, EachKindBuildsItsSegments) {
  Ladder* plain = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -1));
  ExpectSegments(*plain, {{0, "Top", "seg"}, {0.5f, "Untagged", "seg"}, {1, "Bot", "seg"}});
  Ladder* one = MakeBuilt(LadderTemplate<Ladder>("", 1, 1, -1));
  ExpectSegments(*one, {{0, "Top", "seg"}});

  auto* rev = MakeBuilt<ReverseLadder>(LadderTemplate<ReverseLadder>("Reverse", 4, 4, -1, [](ReverseLadder& r) {
    r.topSeg = SegmentTemplate("top");
    r.bottomSeg = SegmentTemplate("bottom");
  }));
  ExpectSegments(*rev, {{0, "Top", "top"}, {0.5f, "Untagged", "seg"}, {1, "Untagged", "seg"}, {1.5f, "Bot", "bottom"}});

  auto* broken = MakeBuilt<BrokenLadder>(LadderTemplate<BrokenLadder>(
      "", 3, 3, -1, [](BrokenLadder& b) { b.ladderTopSeg = SegmentTemplate("broken"); }));
  ExpectSegments(*broken, {{0, "Top", "broken"}, {0.5f, "Untagged", "seg"}, {1, "Untagged", "seg"}});
  EXPECT_FLOAT_EQ(broken->transform().position().y, ViewTop() + 3);

  auto* blocked = MakeBuilt<TopBlockedLadder>(LadderTemplate<TopBlockedLadder>(
      "", 4, 4, -1, [](TopBlockedLadder& b) { b.topLadderSeg = SegmentTemplate("fire"); }));
  ExpectSegments(*blocked, {{0, "Fire", "fire"}, {0.5719f, "Top", "seg"}, {1.1438f, "Untagged", "seg"}, {1.7157f, "Bot", "seg"}});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(blocked->Segment(i)->transform().eulerAngles().y, 90, 1e-3f);
  auto* blocked2 = MakeBuilt<TopBlockedLadder>(LadderTemplate<TopBlockedLadder>(
      "", 2, 2, -1, [](TopBlockedLadder& b) { b.topLadderSeg = SegmentTemplate("fire"); }));
  ExpectSegments(*blocked2, {{0, "Fire", "fire"}, {0.5719f, "Top", "seg"}});
}

TEST_F(LadderTest, SnakeHangsTwoApartHeadLowest) {
  w.camera->transform().SetPosition({0, 0, -10});
  w.scroller->SetEnabled(false);
  auto* s = Make<Snake>(LadderTemplate<Snake>("Snake", 3, 3, -1, [](Snake& sn) {
    sn.headSeg = SegmentTemplate("head");
    sn.tailSeg = SegmentTemplate("tail");
  }));
  // Built on creation.
  EXPECT_FLOAT_EQ(s->transform().position().y, 11);
  ExpectSegments(*s, {{0, "Bot", "tail"}, {2, "Untagged", "seg"}, {4, "Top", "head"}});
}

TEST_F(LadderTest, MovesWithThePaceAndLeavesBelowTheView) {
  w.gm->tutorialSpeed = 0;
  Ladder* l = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -3));
  const float y0 = l->transform().position().y;
  w.Frames(30);
  EXPECT_EQ(l->transform().position().y, y0);
  w.gm->tutorialSpeed = 1;
  w.gm->comboSpeed = 1;
  w.Frames(60);
  EXPECT_NEAR(l->transform().position().y, y0 - 4, 0.01f);

  // Paused: stands still through the pause and the count-in, then moves on and
  // leaves below the view.
  Ref<Ladder> ref = l;
  w.gm->PlayToPause();
  w.gm->comboSpeed = 20;
  const float paused = l->transform().position().y;
  w.Frames(600);
  w.gm->PauseToResume();
  w.Frames(50);
  ASSERT_TRUE(ref);
  EXPECT_EQ(l->transform().position().y, paused);
  w.Frames(120);
  EXPECT_FALSE(ref);
}

TEST_F(LadderTest, ARootTouchingFromAboveOrBelowUntagsTheMeetingEnd) {
  Ladder* l = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -1));
  GameObject* other;
  {
    Scene::BuildScope b(*w.scene);
    other = w.scene->CreateObject("other");
  }
  const float y = l->transform().position().y;
  other->layer = 0;
  other->transform().SetPosition({0, y + 1, 0});
  l->OnContact(Contact{other, other, false});
  EXPECT_EQ(l->Segment(0)->tag, "Top");
  other->layer = 10;
  other->transform().SetPosition({0, y, 0});  // same height counts as below
  l->OnContact(Contact{other, other, false});
  EXPECT_EQ(l->Segment(2)->tag, "Untagged");
  EXPECT_EQ(l->Segment(0)->tag, "Top");
  other->transform().SetPosition({0, y + 0.1f, 0});
  l->OnContact(Contact{other, other, false});
  EXPECT_EQ(l->Segment(0)->tag, "Untagged");
}

// An end taken by a crowd (more bodies than a ladder keeps in place) comes back
// only once the last of them has left or gone, whichever order they go in; the
// other end, taken meanwhile by one body, comes back on its own when that one leaves.
TEST_F(LadderTest, AnEndTakenByACrowdComesBackWhenTheLastLeaves) {
  w.gm->tutorialSpeed = 0;
  Ladder* l = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -1));
  const glm::vec3 top = l->transform().position() + glm::vec3(0, 0.2f, 0);
  std::vector<GameObject*> crowd;
  GameObject* below;
  {
    Scene::BuildScope b(*w.scene);
    for (int i = 0; i < 6; ++i) {
      GameObject* o = w.scene->CreateObject("crowd");
      o->layer = 10;
      o->AddComponent<BoxCollider>()->size = glm::vec3(0.2f);
      o->transform().SetPosition(top);
      crowd.push_back(o);
    }
    below = crowd.back();
    crowd.pop_back();
    below->transform().SetPosition(top - glm::vec3(0, 1.2f, 0));
  }
  for (GameObject* o : crowd) l->OnContact(Contact{o, o, false});
  l->OnContact(Contact{below, below, false});
  l->OnContact(Contact{crowd[3], crowd[3], false});  // listed once
  EXPECT_EQ(l->Segment(2)->tag, "Untagged");
  // Leaving in turn: an early one, a late one, one removed, then the rest.
  const int order[] = {0, 4, 2, 1, 3};
  for (int k = 0; k < 5; ++k) {
    w.Frames(1);
    EXPECT_EQ(l->Segment(0)->tag, "Untagged") << k;
    EXPECT_EQ(l->Segment(2)->tag, k == 0 ? "Untagged" : "Bot") << k;
    if (k == 0) below->transform().SetPosition(top - glm::vec3(0, 6, 0));
    GameObject* o = crowd[static_cast<size_t>(order[k])];
    if (k == 2) {
      w.scene->Destroy(o);
    } else {
      o->transform().SetPosition(top + glm::vec3(0, 5, 0));
    }
  }
  w.Frames(2);
  EXPECT_EQ(l->Segment(0)->tag, "Top");
  EXPECT_EQ(l->Segment(2)->tag, "Bot");
}

// A taker that loses its box has nothing left to compare: it holds the end, even
// far away, until it goes itself.
TEST_F(LadderTest, ATakerWithoutItsBoxHoldsTheEndUntilItGoes) {
  w.gm->tutorialSpeed = 0;
  Ladder* l = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -1));
  const glm::vec3 top = l->transform().position() + glm::vec3(0, 0.2f, 0);
  GameObject* o;
  BoxCollider* box;
  {
    Scene::BuildScope b(*w.scene);
    o = w.scene->CreateObject("taker");
    o->layer = 10;
    box = o->AddComponent<BoxCollider>();
    box->size = glm::vec3(0.2f);
    o->transform().SetPosition(top);
  }
  l->OnContact(Contact{o, o, false});
  w.Frames(1);  // its box found and kept
  w.scene->Destroy(box);
  o->transform().SetPosition(top + glm::vec3(0, 5, 0));
  w.Frames(2);
  EXPECT_EQ(l->Segment(0)->tag, "Untagged");
  w.scene->Destroy(o);
  w.Frames(2);
  EXPECT_EQ(l->Segment(0)->tag, "Top");
}

TEST_F(LadderTest, LaddersMeetingEndToEndInAColumnTouch) {
  w.gm->tutorialSpeed = 0;
  Ladder* low = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -1));
  Ladder* high = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -1));
  // The upper ladder's lowest rung one rung above the lower one's top.
  glm::vec3 p = low->transform().position();
  high->transform().SetPosition(p + glm::vec3(0, 1.5f, 0));
  w.Frames(2);
  EXPECT_EQ(low->Segment(0)->tag, "Untagged");
  EXPECT_EQ(high->Segment(2)->tag, "Untagged");
  EXPECT_EQ(low->Segment(2)->tag, "Bot");
  EXPECT_EQ(high->Segment(0)->tag, "Top");
}

TEST_F(LadderTest, ALadderOvertakingAnotherTakesTheirEndsOnlyWhileTheyTouch) {
  w.camera->transform().SetPosition({0, 0, -10});
  w.scroller->SetEnabled(false);
  w.gm->tutorialSpeed = 1;
  w.gm->comboSpeed = 0;
  Ladder* slow = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -1));
  Ladder* fast = MakeBuilt(LadderTemplate<Ladder>("", 3, 3, -2));
  slow->transform().SetPosition({0, 4, -1});
  fast->transform().SetPosition({0, 7, -1});
  auto tags = [](Ladder* l) { return l->Segment(0)->tag + "/" + l->Segment(2)->tag; };
  bool met = false;
  float gap = 3;
  for (int i = 0; gap > -2 && i < 8 * 60; ++i) {
    w.Frames(1);
    ASSERT_TRUE(Ref<Ladder>(slow) && Ref<Ladder>(fast));
    gap = fast->transform().position().y - slow->transform().position().y;
    if (gap > 1.6f) {
      EXPECT_EQ(tags(slow), "Top/Bot") << i;
      EXPECT_EQ(tags(fast), "Top/Bot") << i;
    } else if (gap < 1.45f && gap > -1.45f) {  // one reaches into the other: the meeting ends are joined
      met = true;
      EXPECT_EQ(slow->Segment(0)->tag, "Untagged") << i;
      EXPECT_EQ(fast->Segment(2)->tag, "Untagged") << i;
    } else if (gap < -1.6f) {  // apart again, the fast one below: both whole
      EXPECT_EQ(tags(slow), "Top/Bot") << i;
      EXPECT_EQ(tags(fast), "Top/Bot") << i;
    }
  }
  EXPECT_TRUE(met);
  EXPECT_LE(gap, -2);
}

// Where two ladders stand at the start of each fixed step: made before them, it steps first.
struct StepLog : Component {
  Ladder* a = nullptr;
  Ladder* b = nullptr;
  std::vector<std::pair<glm::vec3, glm::vec3>> seen;
  void FixedUpdate() override {
    if (a && b) seen.emplace_back(a->transform().position(), b->transform().position());
  }
};

// Two ladders that list each other test their meeting once a step: the first to
// step tells the other. Each end must still come back on the very step its own
// ladder's test says they are apart, with the positions that test saw: a ladder
// without a body has moved already when the other tests, so it tells nothing; and
// in a frame of several steps, an answer told after a ladder stepped is no answer
// for its next step.
TEST_F(LadderTest, MeetingLaddersEachLetGoOnTheStepTheirOwnTestSaysSo) {
  w.camera->transform().SetPosition({0, 0, -10});
  w.scroller->SetEnabled(false);
  w.gm->tutorialSpeed = 1;
  w.gm->comboSpeed = 0;
  auto bodiless = [](float speed) {
    auto seg = SegmentTemplate();
    return MakeTemplate("bodiless", [=](GameObject& o) {
      o.layer = 10;
      o.AddComponent<BoxCollider>()->size = glm::vec3(0.5f, 1, 0.5f);
      Ladder* l = o.AddComponent<Ladder>();
      l->ladderSeg = seg;
      l->minSize = l->maxSize = 3;
      l->speed = speed;
    });
  };
  auto touch = [](Ladder* a, glm::vec3 pa, Ladder* b, glm::vec3 pb) {
    const BoxCollider* ba = a->gameObject().GetComponent<BoxCollider>();
    const BoxCollider* bb = b->gameObject().GetComponent<BoxCollider>();
    const glm::vec3 d = glm::abs((pa + ba->center) - (pb + bb->center));
    const glm::vec3 reach = 0.5f * (ba->size + bb->size);
    return d.x <= reach.x && d.y <= reach.y && d.z <= reach.z;
  };
  struct Case {
    bool moverHasBody;
    bool moverFirst;  // made first, so steps first
    bool stillHasBody;
    int steps;  // fixed steps a frame
    int phase;  // one-step frames first, so the parting falls on another step of a frame
  };
  const Case cases[] = {{true, true, true, 1, 0},   {true, false, true, 1, 0},  {false, true, true, 1, 0},
                        {false, false, true, 1, 0}, {true, true, true, 3, 0},   {false, true, true, 3, 1},
                        {true, false, false, 3, 0}, {true, false, false, 3, 1}, {true, false, false, 3, 2}};
  for (const Case c : cases) {
    SCOPED_TRACE(::testing::Message() << "mover body " << c.moverHasBody << " first " << c.moverFirst
                                      << " still body " << c.stillHasBody << " steps " << c.steps << " phase "
                                      << c.phase);
    StepLog* log;
    {
      Scene::BuildScope b(*w.scene);
      log = w.scene->CreateObject("log")->AddComponent<StepLog>();
    }
    const TemplateRef moving = c.moverHasBody ? LadderTemplate<Ladder>("", 3, 3, 1.3f) : bodiless(1.3f);
    const TemplateRef still = c.stillHasBody ? LadderTemplate<Ladder>("", 3, 3, 0) : bodiless(0);
    Ladder* m = c.moverFirst ? MakeBuilt(moving) : nullptr;
    Ladder* s = MakeBuilt(still);
    if (!m) m = MakeBuilt(moving);
    s->transform().SetPosition({0, 2, -1});
    m->transform().SetPosition({0, 2.9f, -1});  // reaching into the still one's top
    w.Frames(1);
    s->OnContact(Contact{&m->gameObject(), &m->gameObject(), false});
    m->OnContact(Contact{&s->gameObject(), &s->gameObject(), false});
    log->a = m;
    log->b = s;
    bool mHeld = true;
    bool sHeld = true;
    int frames = 0;
    for (; (mHeld || sHeld) && frames < 120; ++frames) {
      const int steps = frames < c.phase ? 1 : c.steps;
      log->seen.clear();
      w.Frames(1, static_cast<float>(steps) / 60);
      ASSERT_EQ(log->seen.size(), static_cast<size_t>(steps));
      log->seen.emplace_back(m->transform().position(), s->transform().position());
      for (size_t k = 0; k < static_cast<size_t>(steps); ++k) {
        auto [ms, ss] = log->seen[k];
        // A bodiless ladder stepping first is already where it goes when the other tests.
        const auto [mNext, sNext] = log->seen[k + 1];
        mHeld = mHeld && touch(m, ms, s, c.moverFirst || c.stillHasBody ? ss : sNext);
        sHeld = sHeld && touch(s, ss, m, !c.moverFirst || c.moverHasBody ? ms : mNext);
      }
      EXPECT_EQ(m->Segment(2)->tag, mHeld ? "Untagged" : "Bot") << frames;
      EXPECT_EQ(s->Segment(0)->tag, sHeld ? "Untagged" : "Top") << frames;
    }
    EXPECT_LT(frames, 120);
    w.scene->Destroy(&log->gameObject());
    w.scene->Destroy(&m->gameObject());
    w.scene->Destroy(&s->gameObject());
    w.Frames(1);
  }
}

TEST_F(LadderTest, FollowLadderReleasesOneGhostWhereThePlayerCaughtIt) {
  auto ghost = MakeTemplate("ghost", [](GameObject& o) {
    o.tag = "Follow";
    o.AddComponent<LoggedMovementController>();
  });
  auto* f = MakeBuilt<FollowLadder>(LadderTemplate<FollowLadder>("Follow", 4, 4, -1, [&](FollowLadder& fl) {
    fl.spawnTime = 0.5f;
    fl.follower = ghost;
  }));
  const float y = f->transform().position().y;
  f->SpawnFollower(y - 0.8f, 7);
  f->SpawnFollower(y - 0.2f, 9);  // a second catch changes nothing
  std::vector<GameObject*> ghosts;
  int frames = 0;
  while (ghosts.empty() && frames < 60) {
    w.Frames(1);
    ++frames;
    for (GameObject* o : w.scene->FindAllWithTag("Follow")) {
      if (o->GetComponent<LoggedMovementController>()) ghosts.push_back(o);
    }
  }
  ASSERT_EQ(ghosts.size(), 1u);
  EXPECT_NEAR(frames, 30, 1);
  const glm::vec3 at = ghosts[0]->transform().position();
  EXPECT_NEAR(at.y, f->transform().position().y - 0.8f, 0.05f);
  EXPECT_EQ(at.x, f->transform().position().x);
  EXPECT_FLOAT_EQ(at.z, -1.210115f);
  EXPECT_EQ(ghosts[0]->GetComponent<LoggedMovementController>()->index, 7);
  w.Frames(30);
  EXPECT_EQ(w.CountTrace("follower"), 1);
}

}  // namespace
}  // namespace rr
