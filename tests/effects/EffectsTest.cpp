/*
 * Steps particle emitters and movers through a Scene at a fixed 60 frames per second and checks
 * what they leave behind. Stage supplies the scene and a probe template that records every clone
 * with its frame number; a test puts an emitter on the character, calls Emit, runs frames, then
 * reads the recorded clones. The emitters spread their clones over frames, so nothing beyond the
 * first clone exists until frames have run. The tests at the end use the templates and values
 * built from the asset files, by relative path, and so need a working directory that holds
 * assets/.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "effects/BoostParticle.h"
#include "effects/ComboParticle.h"
#include "effects/FollowerDeathParticle.h"
#include "effects/LadderHitParticle.h"
#include "effects/MergedNote.h"
#include "effects/NotificationParticle.h"
#include "effects/ParticleMover.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "ladders/Coin.h"
#include "scenes/EffectTemplates.h"
#include "scenes/SceneData.h"
#include "engine/render/RenderContext.h"

namespace rr::test {
namespace {

// Expected values are counted in frames of this length: 0.1 s is 6 frames, 1 s is 60.
constexpr float kDt = 1.0f / 60.0f;

// The number only gives the sprite an identity: it lands in rect.x, so sprites with different
// numbers compare unequal.
Sprite SpriteNo(int n) {
  Sprite s;
  s.texture = 0;
  s.rect = {n, 0, 1, 1};
  return s;
}

glm::vec4 Grey(float v) { return {v, v, v, 1}; }

// A stage with a camera and a character object (a child of "Stage", as the emitters'
// clones go beside it); every particle cloned from `probe` is kept in `made`,
// with the frame it was made in.
struct Stage {
  // The services and the application are declared before the scene so that they outlive it when
  // members are destroyed in reverse order. The probe's lambda captures this and svc points at
  // app, so a Stage must stay where it was built.
  Services svc;
  Application app;
  std::unique_ptr<Scene> scene;
  Camera* cam = nullptr;
  GameObject* stage = nullptr;
  GameObject* character = nullptr;
  struct Made {
    GameObject* object;
    int frame;
  };
  // The pointers hold only while the scene keeps the objects. The default life of 100 s outlasts
  // the few dozen frames a test runs, so clones can still be read at the end.
  std::vector<Made> made;
  TemplateRef probe;
  // Raised before each RunFrame, so a clone made by an Emit between frames carries the number of
  // the last frame run: after Frames(1), an immediate clone is stamped 1.
  int frame = 0;

  explicit Stage(float life = 100) {
    Log::SetQuiet(true);
    svc.app = &app;
    scene = std::make_unique<Scene>(svc);
    probe = std::make_shared<Template>(Template{"Probe", [this, life](GameObject& o) {
      o.AddComponent<SpriteRenderer>();
      o.AddComponent<ParticleMover>()->life = life;
      made.push_back({&o, frame});
    }});
    Scene::BuildScope b(*scene);
    GameObject* c = scene->CreateObject("Main Camera");
    c->tag = "MainCamera";
    c->transform().SetPosition({0, 1, -10});
    cam = c->AddComponent<Camera>();
    stage = scene->CreateObject("Stage");
    character = scene->CreateObject("Player", stage);
    character->transform().SetPosition({1, 2, -1.21f});
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ++frame;
      scene->RunFrame(kDt);
    }
  }
  // Puts the component on the character, whose parent is the "Stage" object where the clones are
  // expected to appear.
  template <class T>
  T* Add() {
    Scene::BuildScope b(*scene);
    return character->AddComponent<T>();
  }
  static SpriteRenderer& Sr(const Made& m) { return *m.object->GetComponent<SpriteRenderer>(); }
  static ParticleMover& Pm(const Made& m) { return *m.object->GetComponent<ParticleMover>(); }
};

// The chain makes images at f = 0, 6, 12, 18 and 24. A stop after f = 15 comes between the third
// and the fourth, which leaves 3; 40 frames give the full chain time to end and would show a sixth
// image.
TEST(BoostParticle, FiveStillAfterimagesATenthApartUnlessStopped) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped after 0.25 s" : "full chain");
    Stage s;
    auto* own = s.Add<SpriteRenderer>();
    auto* bp = s.Add<BoostParticle>();
    bp->p = s.probe;
    bp->colors = {Grey(0.1f), Grey(0.2f), Grey(0.3f), Grey(0.4f), Grey(0.5f)};
    s.Frames(1);
    own->sprite = SpriteNo(0);
    bp->Emit();
    for (int f = 1; f <= 40; ++f) {
      // The character moves and changes frame; each afterimage keeps its moment's.
      s.character->transform().SetPosition({1, 2 + 0.1f * f, -1.21f});
      own->sprite = SpriteNo(f);
      s.Frames(1);
      if (stop && f == 15) bp->Stop();
    }
    ASSERT_EQ(s.made.size(), stop ? 3u : 5u);
    // The routine has to be gone in both cases, whether it ran out by itself or was stopped.
    EXPECT_FALSE(bp->IsRoutineRunning("c_Emit"));
    for (size_t i = 0; i < s.made.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& m = s.made[i];
      const int f = static_cast<int>(6 * i);  // 0.1 s at 60 frames per second
      EXPECT_EQ(m.frame, 1 + f);
      EXPECT_EQ(m.object->parent(), s.stage);
      EXPECT_EQ(Stage::Sr(m).sprite, SpriteNo(f));
      EXPECT_EQ(Stage::Sr(m).sortingLayerName, "Player");
      // Orders run from -5 for the first image to -1 for the fifth.
      EXPECT_EQ(Stage::Sr(m).sortingOrder, static_cast<int>(i) - 5);
      EXPECT_EQ(Stage::Sr(m).color, bp->colors[i]);
      EXPECT_FLOAT_EQ(Stage::Pm(m).scaleSpeed, 0.6f);
      EXPECT_EQ(Stage::Pm(m).speed, glm::vec3(0));
      // Made where the character was then, and standing still since.
      EXPECT_NEAR(m.object->transform().position().y, 2 + 0.1f * f, 1e-4f);
    }
  }
}

// The second Emit neither restarts nor cuts off the first chain. The first gives frames 1, 7, 13,
// 19 and 25, the second 4, 10, 16, 22 and 28, so the two interleave in made and index 1 belongs to
// the second. The test sets no colours, and all ten images must come regardless.
TEST(BoostParticle, ASecondEmitRunsItsOwnChain) {
  Stage s;
  auto* bp = s.Add<BoostParticle>();
  bp->p = s.probe;
  s.Frames(1);
  bp->Emit();
  s.Frames(3);
  bp->Emit();
  s.Frames(40);
  ASSERT_EQ(s.made.size(), 10u);
  EXPECT_EQ(s.made[1].frame, 4);  // the second chain's first afterimage comes at once
  EXPECT_EQ(Stage::Sr(s.made[1]).sortingOrder, -5);
}

// The speed is three times the offset to the camera, not a fixed pace: (-3, -4) gives (-9, -12).
// The camera's z of -10 must not leak in, hence the check for a z speed of exactly 0.
TEST(FollowerDeathParticle, AfterimagesFlyTowardTheViewCentre) {
  Stage s;
  auto* fdp = s.Add<FollowerDeathParticle>();
  fdp->p = s.probe;
  fdp->sp = SpriteNo(7);
  fdp->colors = {Grey(0.1f), Grey(0.2f), Grey(0.3f), Grey(0.4f), Grey(0.5f)};
  s.character->transform().SetPosition({3, 5, -1.21f});  // camera at (0, 1): offset (-3, -4)
  fdp->Emit();
  s.Frames(40);
  ASSERT_EQ(s.made.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const auto& m = s.made[i];
    EXPECT_NEAR(Stage::Pm(m).speed.x, -9.0f, 1e-5f);
    EXPECT_NEAR(Stage::Pm(m).speed.y, -12.0f, 1e-5f);
    EXPECT_EQ(Stage::Pm(m).speed.z, 0.0f);
    EXPECT_FLOAT_EQ(Stage::Pm(m).scaleSpeed, 0.9f);
    EXPECT_EQ(Stage::Sr(m).sprite, SpriteNo(7));
    EXPECT_EQ(Stage::Sr(m).sortingOrder, static_cast<int>(i) - 5);
    EXPECT_EQ(Stage::Sr(m).color, fdp->colors[i]);
  }

  // Right at the centre there is no direction: the afterimage stays put, no NaN.
  Stage c;
  auto* centred = c.Add<FollowerDeathParticle>();
  centred->p = c.probe;
  c.character->transform().SetPosition({0, 1, -1.21f});
  centred->Emit();
  // Three frames end before a second afterimage is due, so exactly one is there to inspect.
  c.Frames(3);
  ASSERT_EQ(c.made.size(), 1u);
  EXPECT_EQ(Stage::Pm(c.made[0]).speed, glm::vec3(0));
  EXPECT_EQ(c.made[0].object->transform().position(), glm::vec3(0, 1, -1.21f));
}

// Particle n takes the index (whole level - n) mod 6, raised to at least 1. For 7.2 the whole
// level is 7, so the indices are 7 mod 6 = 1, then 0 raised to 1, then 5, 4, 3, 2, 1. Levels below
// 1, and NaN, make nothing.
TEST(ComboParticle, OneParticlePerWholeLevelWithShapeByLevel) {
  struct Case {
    float level;
    // The expected index into both parts and colors, in order of emission.
    std::vector<int> ks;
  };
  const Case cases[] = {
      {7.2f, {1, 1, 5, 4, 3, 2, 1}},  // 6 mod 6 = 0 is raised to 1
      {3.7f, {3, 2, 1}},
      {1.0f, {1}},
      {0.9f, {}},
      {0.0f, {}},
      {-2.5f, {}},
      {std::numeric_limits<float>::quiet_NaN(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Stage s;
    auto* cp = s.Add<ComboParticle>();
    cp->p = s.probe;
    for (int k = 0; k < 6; ++k) {
      cp->parts.push_back(SpriteNo(10 + k));
      cp->colors.push_back(Grey(0.1f * static_cast<float>(k)));
    }
    s.Frames(1);
    // The emitter draws from the static miscState while this local copy replays the same draws for
    // the expected positions. Both are set anew for each case, because the static one outlives the
    // Stage.
    Random::State misc = Random::StateFromSeed(42);
    GameManager::miscState = misc;
    cp->Emit(c.level);
    // More frames than the longest case needs, 7 particles, so a surplus one would be counted.
    s.Frames(12);
    ASSERT_EQ(s.made.size(), c.ks.size());
    for (size_t n = 0; n < c.ks.size(); ++n) {
      SCOPED_TRACE(n);
      const auto& m = s.made[n];
      const int k = c.ks[n];
      EXPECT_EQ(m.frame, 1 + static_cast<int>(n));  // one per frame
      EXPECT_EQ(Stage::Sr(m).sprite, cp->parts[k]);
      EXPECT_EQ(Stage::Sr(m).color, cp->colors[k]);
      EXPECT_EQ(Stage::Sr(m).sortingOrder, -k);
      // Spread across 0.2 |6 - i| under the character, one unit below, by the "Misc" stream.
      const float r = Random::Value(misc);
      // Level 3.7 starts with sp = 3, which spreads x over 0.7 to 1.3 for r from 0 to 1. At level
      // 7 the second particle has sp = 0 and sits at x = 1, yet it must still use up a draw. The
      // cast is not reached for NaN, since that case expects no particles.
      const float sp = static_cast<float>(6 - (static_cast<int>(c.level) - static_cast<int>(n)));
      const glm::vec3 p = m.object->transform().position();
      EXPECT_FLOAT_EQ(p.x, 1 + r * sp * 0.2f - sp * 0.1f);
      EXPECT_FLOAT_EQ(p.y, 1.0f);
      EXPECT_FLOAT_EQ(p.z, -1.21f);
    }
    EXPECT_EQ(GameManager::miscState, misc);  // exactly one draw per particle
  }
}

TEST(LadderHitParticle, ThreeChipsThrownSidewaysByTheLadderRed) {
  struct Case {
    bool left;
    float red;
    // The sideways speeds fit 5 times red cut to a whole number, plus the chip's index, negated to
    // the left: red 0.5 gives 2, 3, 4.
    float xs[3];
  };
  const Case cases[] = {{true, 1.0f, {-5, -6, -7}}, {false, 0.5f, {2, 3, 4}}, {false, 0.0f, {0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.red);
    Stage s;
    auto* lhp = s.Add<LadderHitParticle>();
    lhp->p = s.probe;
    lhp->parts = {SpriteNo(3)};
    s.Frames(1);
    const glm::vec4 color(c.red, 0.2f, 0.3f, 1);
    lhp->Emit(c.left, color);
    // Read each chip in its first frame, before its own gravity has pulled on it.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(s.made.size(), static_cast<size_t>(i + 1));
      const auto& m = s.made[static_cast<size_t>(i)];
      // The upward speed grows with the index too: 1, 2, 3.
      EXPECT_EQ(Stage::Pm(m).speed, glm::vec3(c.xs[i], i + 1, 0));
      EXPECT_TRUE(Stage::Pm(m).useGravity);
      EXPECT_EQ(Stage::Sr(m).sprite, SpriteNo(3));
      EXPECT_EQ(Stage::Sr(m).color, color);
      EXPECT_EQ(Stage::Sr(m).sortingOrder, -i);
      EXPECT_EQ(m.object->transform().position(), glm::vec3(1, 3, -1.21f));
      s.Frames(1);
    }
    s.Frames(5);
    EXPECT_EQ(s.made.size(), 3u);
  }
}

// A lone particle under the rolled camera.
struct Lone {
  // The camera is rolled by 180 degrees because an unrolled one would match a particle that
  // ignores the roll. The clone starts at the origin, so its position is also the distance it has
  // moved.
  Stage s;
  ParticleMover* pm = nullptr;
  GameObject* o = nullptr;
  explicit Lone(float life) : s(life) {
    s.cam->transform().SetEulerAngles({0, 0, 180});
    o = s.scene->Clone(s.probe, {0, 0, 0});
    pm = o->GetComponent<ParticleMover>();
  }
  // Asks the scene by name instead of reading o or pm, which may dangle once the particle has been
  // removed.
  bool alive() const { return s.scene->Find("Probe") != nullptr; }
};

// Gravity pulls along world -y even though the camera is upside down. The rotations are compared
// by the absolute dot product, because a quaternion and its negative stand for the same rotation.
TEST(ParticleMover, FallsUnderItsOwnGravity) {
  Lone l(100);
  l.pm->speed = {3, 0, 0};
  l.pm->useGravity = true;
  const int n = 30;
  l.s.Frames(n);
  // Each frame the speed drops first, then the particle moves by it.
  const float dropped = ParticleMover::kGravity * kDt * kDt * n * (n + 1) / 2;
  const glm::vec3 p = l.o->transform().position();
  EXPECT_NEAR(p.x, 3 * kDt * n, 1e-4f);
  EXPECT_NEAR(p.y, -dropped, 1e-4f);
  EXPECT_NEAR(l.pm->speed.y, -ParticleMover::kGravity * kDt * n, 1e-4f);
  // Upright on screen: it took the camera's roll.
  EXPECT_NEAR(std::abs(glm::dot(l.o->transform().rotation(), l.s.cam->transform().rotation())), 1.0f, 1e-5f);
}

TEST(ParticleMover, StillParticleOnlyShrinksThroughZeroAndDiesWhenLifeRunsOut) {
  // 1.51 s falls between frames 90 and 91. A life of exactly 1.5 s would end on a frame boundary,
  // where rounding decides the outcome.
  Lone l(1.51f);
  l.pm->scaleSpeed = 1;
  l.s.Frames(60);  // 1 s: scale 0
  EXPECT_NEAR(l.o->transform().localScale().x, 0.0f, 1e-4f);
  l.s.Frames(31);  // life 1.51 - 91/60 < 0 only after this frame's check: mirrored, still there
  ASSERT_TRUE(l.alive());
  EXPECT_EQ(l.o->transform().position(), glm::vec3(0));
  const glm::vec3 scale = l.o->transform().localScale();
  EXPECT_NEAR(scale.x, 1 - 91 * kDt, 1e-4f);
  EXPECT_LT(scale.y, 0);
  EXPECT_FLOAT_EQ(scale.y, scale.z);
  l.s.Frames(1);
  EXPECT_FALSE(l.alive());
}

// The check for a life below zero comes before the frame's time is taken off: 0 passes in the
// first frame and drops to -1/60, which the second frame finds.
TEST(ParticleMover, ZeroLifeLivesTwoFrames) {
  Lone l(0);
  l.s.Frames(1);
  EXPECT_TRUE(l.alive());
  l.s.Frames(1);
  EXPECT_FALSE(l.alive());
}

TEST(NotificationParticle, RemovesItsObjectOnceLifeFallsBelowZero) {
  Stage s;
  GameObject* o = nullptr;
  {
    Scene::BuildScope b(*s.scene);
    o = s.scene->CreateObject("Note");
    o->AddComponent<NotificationParticle>()->life = 0.04f;
  }
  s.Frames(2);  // 0.04 - 2/60 > 0
  EXPECT_EQ(s.scene->Find("Note"), o);
  // The third frame takes life to -0.01 and the object goes in that same frame. A ParticleMover,
  // which checks first, would last one frame longer.
  s.Frames(1);
  EXPECT_EQ(s.scene->Find("Note"), nullptr);
}

TEST(EffectTemplates, CoinNoteRisesWithTheValueAndTheEmittersGetTheirLooks) {
  RenderContext render;
  const Atlas& atlas = render.SharedAtlas("assets/sprites");
  const SceneData data = SceneData::Load("assets/scenes/main.json");
  Stage s;
  Coin* coin = nullptr;
  GameObject* player = nullptr;
  {
    Scene::BuildScope b(*s.scene);
    GameObject* c = s.scene->CreateObject("Coin");
    c->transform().SetPosition({2, 3, -1.1f});
    coin = c->AddComponent<Coin>();
    coin->value = 30;
    // This coin has no parent with a MergedNote, so its note comes from its own template.
    coin->note = MakeNoteTemplate(atlas, data);
    player = s.scene->CreateObject("Hero");
    player->tag = "Player";
  }
  s.Frames(1);
  coin->OnContact(Contact{player, player, true});
  GameObject* note = s.scene->Find("CoinNote");
  ASSERT_TRUE(note);
  auto* pm = note->GetComponent<ParticleMover>();
  ASSERT_TRUE(pm);
  EXPECT_EQ(pm->speed, glm::vec3(0, 4, 0));
  EXPECT_FLOAT_EQ(pm->life, 8);
  ASSERT_TRUE(note->GetComponent<Text>());
  EXPECT_EQ(note->GetComponent<Text>()->text, "+30");
  s.Frames(60);
  // From the coin's y of 3, one second at speed 4 ends at 7.
  EXPECT_NEAR(note->transform().position().y, 7, 1e-3f);

  const EffectTemplates fx = MakeEffectTemplates(atlas, data);
  for (const bool ghost : {false, true}) {
    Scene::BuildScope b(*s.scene);
    GameObject* climber = s.scene->CreateObject(ghost ? "Ghost" : "Climber");
    AddEmitters(*climber, fx, ghost);
    auto* bp = climber->GetComponent<BoostParticle>();
    auto* cp = climber->GetComponent<ComboParticle>();
    auto* fdp = climber->GetComponent<FollowerDeathParticle>();
    auto* lhp = climber->GetComponent<LadderHitParticle>();
    ASSERT_TRUE(bp && cp && fdp && lhp);
    // The minimum sizes here match the indices used: five afterimages read colours 0 to 4, and
    // combo particles reach index 5.
    EXPECT_GE(bp->colors.size(), 5u);
    EXPECT_EQ(bp->colors, ghost ? fx.followerDeathColors : fx.boostColors);
    EXPECT_GE(cp->parts.size(), 6u);
    EXPECT_GE(cp->colors.size(), 6u);
    EXPECT_GE(fdp->colors.size(), 5u);
    EXPECT_TRUE(fdp->sp.valid());
    ASSERT_FALSE(lhp->parts.empty());
    EXPECT_TRUE(lhp->parts[0].valid());
    for (const TemplateRef& t : {bp->p, cp->p, fdp->p, lhp->p}) ASSERT_TRUE(t);
  }
}

// Coins in quick succession add up on one note beside the climber, toward the
// middle of the view (so never on its head); a coin after the note has gone
// opens a new one.
TEST(MergedNote, QuickCoinsShareOneNoteBesideTheClimber) {
  const SceneData data = SceneData::Load("assets/scenes/main.json");
  Stage s;
  MergedNote* notes = nullptr;
  std::vector<Coin*> coins;
  GameObject* player = nullptr;
  {
    Scene::BuildScope b(*s.scene);
    GameObject* generator = s.scene->CreateObject("CoinGenerator");
    notes = generator->AddComponent<MergedNote>();
    // Fills the component's values from the scene data, so the waits and offsets below are worked
    // out from its fields and follow a change in that data.
    data.Read("MergedNote", static_cast<MergedNoteValues&>(*notes));
    for (int i = 0; i < 4; ++i) {
      GameObject* c = s.scene->CreateObject("Coin", generator);
      c->transform().SetPosition({2, 3 + static_cast<float>(i), -1.1f});
      coins.push_back(c->AddComponent<Coin>());
      coins.back()->value = 10 * (i + 1);
    }
    player = s.scene->CreateObject("Hero");
    player->tag = "Player";
    player->transform().SetPosition({2.5f, 4, -1.21f});
  }
  notes->follow = player;
  s.Frames(1);
  // Skips notes already marked for destruction, which can still be listed among the roots.
  auto noteCount = [&] {
    int n = 0;
    for (GameObject* root : s.scene->roots()) n += root->name == "CoinNote" && !root->destroyPending();
    return n;
  };
  RenderContext render;
  const Atlas& atlas = render.SharedAtlas("assets/sprites");
  coins[0]->pop = MakeCoinPopTemplate(atlas, data);
  coins[0]->OnContact(Contact{player, player, true});
  // The coin's pop bursts and fades where it was, then goes.
  GameObject* pop = s.scene->Find("CoinPop");
  ASSERT_TRUE(pop);
  // Copied now, since the pop's colour changes as the frames run.
  const float alpha0 = pop->GetComponent<SpriteRenderer>()->color.a;
  s.Frames(5);
  EXPECT_GT(pop->transform().localScale().x, 1.0f);
  EXPECT_LT(pop->GetComponent<SpriteRenderer>()->color.a, alpha0);
  // With the 5 frames before, this comes to 5 frames short of the merge time, so the second coin
  // still joins the note: 10 + 20 = 30.
  s.Frames(static_cast<int>(notes->mergeTime * 60) - 10);
  EXPECT_FALSE(s.scene->Find("CoinPop"));
  coins[1]->OnContact(Contact{player, player, true});
  s.Frames(1);
  ASSERT_TRUE(notes->note());
  EXPECT_EQ(notes->note()->text, "+30");
  EXPECT_EQ(noteCount(), 1);
  const glm::vec3 at = notes->note()->transform().position();
  EXPECT_NEAR(at.x, 2.5f - notes->offsetX, 1e-4f) << "on the inner side of a climber right of centre";
  EXPECT_GT(at.y, 4.0f);

  // The two extra frames cover the fraction lost in the cast and the frame in which the note is
  // removed.
  s.Frames(static_cast<int>(notes->life * 60) + 2);
  EXPECT_FALSE(notes->note());
  EXPECT_EQ(noteCount(), 0);

  player->transform().SetPosition({-3, 4, -1.21f});
  // The third coin is worth 30 by itself, so "+30" proves a fresh sum; carrying on the old one
  // would show "+60". The climber is now left of centre, so the offset is added instead of
  // subtracted.
  coins[2]->OnContact(Contact{player, player, true});
  s.Frames(1);
  ASSERT_TRUE(notes->note());
  EXPECT_EQ(notes->note()->text, "+30");
  EXPECT_NEAR(notes->note()->transform().position().x, -3 + notes->offsetX, 1e-4f);
}

}  // namespace
}  // namespace rr::test
