#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "tests/support/AllocationCounter.h"

namespace rr {
namespace {

std::vector<std::string> journal;

class Recorder : public Component {
 public:
  std::string id;
  explicit Recorder(std::string name = "r") : id(std::move(name)) {
    AddHandler("Ping", &Recorder::Ping);
    AddHandler("Add", &Recorder::Add);
    AddHandler("Scale", &Recorder::Scale);
    AddHandler("Say", &Recorder::Say);
  }
  void Awake() override { journal.push_back(id + ".awake"); }
  void OnEnable() override { journal.push_back(id + ".enable"); }
  void OnDisable() override { journal.push_back(id + ".disable"); }
  void Start() override { journal.push_back(id + ".start"); }
  void FixedUpdate() override { journal.push_back(id + ".fixed"); }
  void Update() override { journal.push_back(id + ".update"); }
  void LateUpdate() override { journal.push_back(id + ".late"); }
  void OnDestroy() override { journal.push_back(id + ".destroy"); }
  void Ping() { journal.push_back(id + ".ping"); }
  void Add(int v) { journal.push_back(id + ".add" + std::to_string(v)); }
  void Scale(float v) { journal.push_back(id + ".scale" + std::to_string(static_cast<int>(v * 10))); }
  void Say(const std::string& s) { journal.push_back(id + ".say " + s); }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    journal.clear();
  }
  Scene scene;
};

TEST_F(SceneTest, CloneRunsCreationBeforeReturningAndStartBeforeFirstStep) {
  Template t{"thing", [](GameObject& o) {
               o.AddComponent<Recorder>("a");
               o.AddComponent<Recorder>("b");
             }};
  GameObject* o = scene.Clone(t, {1, 2, 3});
  EXPECT_EQ(journal, (std::vector<std::string>{"a.awake", "a.enable", "b.awake", "b.enable"}));
  EXPECT_EQ(o->transform().position(), glm::vec3(1, 2, 3));
  journal.clear();
  scene.time.fixedDeltaTime = 1.0f / 60;
  scene.RunFrame(1.0f / 60);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.start", "b.start", "a.fixed", "b.fixed", "a.update", "b.update",
                                               "a.late", "b.late"}));
}

TEST_F(SceneTest, FixedStepsFollowTheAccumulatedTime) {
  scene.time.fixedDeltaTime = 0.02f;
  scene.CreateObject("o")->AddComponent<Recorder>("a");
  int fixed = 0;
  for (int i = 0; i < 60; ++i) {
    journal.clear();
    scene.RunFrame(1.0f / 60);
    for (auto& e : journal) fixed += e == "a.fixed";
  }
  EXPECT_EQ(fixed, 50);  // one second at 50 Hz, whatever the frame rate
}

TEST_F(SceneTest, AStoppedWorldClockHoldsGameTimeAndFixedStepsButNotRealTime) {
  struct Waiter : Recorder {
    Routine Game() {
      co_await WaitSeconds{0.5f};
      journal.push_back("game");
    }
    Routine Real() {
      co_await WaitRealSeconds{0.5f};
      journal.push_back("real");
    }
  };
  scene.time.fixedDeltaTime = 1.0f / 60;
  auto* w = scene.CreateObject("o")->AddComponent<Waiter>();
  scene.RunFrame(1.0f / 60);
  w->StartRoutine("game", w->Game());
  w->StartRoutine("real", w->Real());
  const float gameTime = scene.time.time;
  scene.time.worldStopped = true;
  journal.clear();
  for (int i = 0; i < 60; ++i) {
    scene.RunFrame(1.0f / 60);
    EXPECT_EQ(scene.time.deltaTime, 0.0f);
  }
  EXPECT_EQ(scene.time.time, gameTime);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.fixed"), 0);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.update"), 60);  // screens still run
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "real"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "game"), 0);
  EXPECT_NEAR(scene.time.unscaledDeltaTime, 1.0f / 60, 1e-6f);

  // Started again, the world picks up where it stood: no backlog of steps.
  scene.time.worldStopped = false;
  journal.clear();
  scene.RunFrame(1.0f / 60);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.fixed"), 1);
  for (int i = 0; i < 30; ++i) scene.RunFrame(1.0f / 60);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "game"), 1);
}

TEST_F(SceneTest, RemovalTakesEffectAtTheEndOfTheFrameWithChildren) {
  GameObject* parent = scene.CreateObject("parent");
  GameObject* child = scene.CreateObject("child", parent);
  child->AddComponent<Recorder>("c");
  Ref<GameObject> parentRef = parent;
  Ref<GameObject> childRef = child;
  Ref<Recorder> compRef = child->GetComponent<Recorder>();
  scene.RunFrame(0.016f);

  scene.Destroy(parent);
  EXPECT_TRUE(parentRef);  // still there for the rest of the frame
  EXPECT_EQ(scene.Find("child"), nullptr);
  journal.clear();
  scene.EndFrame();
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(compRef);
  EXPECT_EQ(journal, (std::vector<std::string>{"c.disable", "c.destroy"}));
  EXPECT_EQ(scene.objectCount(), 0u);
  // A new object reusing the slot does not revive old references.
  scene.CreateObject("new");
  EXPECT_FALSE(parentRef);
}

TEST(SceneTeardownTest, ReferencesThatOutliveTheirSceneAreEmpty) {
  Ref<GameObject> object;
  Ref<Recorder> component;
  {
    auto scene = std::make_unique<Scene>();
    GameObject* o = scene->CreateObject("a");
    object = o;
    component = o->AddComponent<Recorder>("a");
    Ref<Recorder> copy = component;
    EXPECT_TRUE(copy);
  }
  // The scene and its slot table are gone; the references read empty (under the
  // sanitizer build, reading the freed table would be reported).
  EXPECT_FALSE(object);
  EXPECT_FALSE(component);
  Ref<Recorder> copied = component;
  EXPECT_EQ(copied.Get(), nullptr);
}

TEST(SceneTeardownTest, ATornDownSceneRunsOnDestroyOnce) {
  journal.clear();
  {
    Scene scene;
    scene.CreateObject("a")->AddComponent<Recorder>("a");
    GameObject* b = scene.CreateObject("b");
    b->AddComponent<Recorder>("b");
    scene.RunFrame(0.016f);
    scene.Destroy(b);
    scene.RunFrame(0.016f);
    journal.clear();
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"a.destroy"}));
}

TEST_F(SceneTest, ObjectsClonedDuringUpdateStartNextFrame) {
  struct Spawner : Component {
    Template t{"spawned", [](GameObject& o) { o.AddComponent<Recorder>("s"); }};
    bool done = false;
    void Update() override {
      if (!done) scene().Clone(t, {0, 0, 0});
      done = true;
    }
  };
  scene.CreateObject("spawner")->AddComponent<Spawner>();
  scene.RunFrame(0.016f);
  EXPECT_EQ(journal, (std::vector<std::string>{"s.awake", "s.enable"}));
  journal.clear();
  scene.time.fixedDeltaTime = 1;  // no fixed step this frame
  scene.RunFrame(0.016f);
  EXPECT_EQ(journal, (std::vector<std::string>{"s.start", "s.update", "s.late"}));
}

TEST_F(SceneTest, InactiveAndDisabledSkipSteps) {
  GameObject* o = scene.CreateObject("o");
  auto* r = o->AddComponent<Recorder>("r");
  scene.time.fixedDeltaTime = 1;
  o->SetActive(false);
  journal.clear();
  scene.RunFrame(0.016f);
  EXPECT_EQ(journal, (std::vector<std::string>{}));
  o->SetActive(true);
  r->SetEnabled(false);
  scene.RunFrame(0.016f);
  r->SetEnabled(true);
  scene.RunFrame(0.016f);
  EXPECT_EQ(journal, (std::vector<std::string>{"r.enable", "r.disable", "r.enable", "r.start", "r.update", "r.late"}));
}

TEST_F(SceneTest, InvokeCallsEveryHandlerOfThatNameAndKind) {
  GameObject* o = scene.CreateObject("o");
  o->AddComponent<Recorder>("a");
  o->AddComponent<Recorder>("b");
  journal.clear();
  o->Invoke("Ping");
  o->Invoke("Add", 30);
  o->Invoke("Scale", 0.5f);
  o->Invoke("Say", std::string("hi"));
  o->Invoke("Add", 1.5f);   // no float handler named Add: nothing
  o->Invoke("Missing");
  EXPECT_EQ(journal, (std::vector<std::string>{"a.ping", "b.ping", "a.add30", "b.add30", "a.scale5", "b.scale5",
                                               "a.say hi", "b.say hi"}));
}

TEST_F(SceneTest, LookupByNameAndTag) {
  GameObject* a = scene.CreateObject("Player");
  a->tag = "Player";
  GameObject* b = scene.CreateObject("ghost");
  b->tag = "Follow";
  GameObject* c = scene.CreateObject("ghost2");
  c->tag = "Follow";
  EXPECT_EQ(scene.Find("Player"), a);
  EXPECT_EQ(scene.FindWithTag("Player"), a);
  EXPECT_EQ(scene.FindAllWithTag("Follow"), (std::vector<GameObject*>{b, c}));
  scene.Destroy(b);
  EXPECT_EQ(scene.FindAllWithTag("Follow"), (std::vector<GameObject*>{c}));
}

TEST_F(SceneTest, RemovingOneComponentKeepsTheObject) {
  GameObject* o = scene.CreateObject("o");
  auto* a = o->AddComponent<Recorder>("a");
  o->AddComponent<Recorder>("b");
  Ref<Recorder> ra = a;
  a->DestroySelf();
  scene.RunFrame(0.016f);
  EXPECT_FALSE(ra);
  ASSERT_EQ(o->components().size(), 1u);
  EXPECT_EQ(o->GetComponent<Recorder>()->id, "b");
}

TEST_F(SceneTest, FollowedClassesAreListedLiveInCreationOrder) {
  class Drawn : public Recorder {
   public:
    using Recorder::Recorder;
  };
  auto ids = [&] {
    std::vector<std::string> out;
    scene.ForEachLiveFollowed([&](Component& c) { out.push_back(static_cast<Recorder&>(c).id); });
    return out;
  };
  GameObject* o = scene.CreateObject("o");
  o->AddComponent<Drawn>("a");
  o->AddComponent<Recorder>("not followed");
  auto* b = scene.CreateObject("p")->AddComponent<Drawn>("b");
  scene.Follow(ComponentTypeId<Drawn>());  // lists what is already there
  scene.Follow(ComponentTypeId<Drawn>());
  auto* c = o->AddComponent<Drawn>("c");
  scene.CreateObject("q")->AddComponent<Drawn>("d");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c", "d"}));
  c->SetEnabled(false);
  b->gameObject().SetActive(false);
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "d"}));
  // Born hidden, shown later; shown again after removals moved the list.
  GameObject* screen = scene.CreateObject("screen");
  screen->SetActive(false);
  scene.CreateObject("r", screen)->AddComponent<Drawn>("e");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "d"}));
  scene.Destroy(o);
  scene.RunFrame(0.016f);
  EXPECT_EQ(ids(), (std::vector<std::string>{"d"}));
  b->gameObject().SetActive(true);
  screen->SetActive(true);
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "d", "e"}));
}

// A hierarchy with a data base ahead of Component, so a cast must move the pointer.
struct Values {
  int v = 7;
};
class Base : public Component {};
class Mid : public Values, public Base {};
class Leaf : public Mid {};
class Other : public Component {};

TEST_F(SceneTest, ChurnKeepsStepsInCreationOrder) {
  // Spawning and removing many over many frames: each frame's steps still run in
  // creation order over exactly the objects alive, and lookups find only those.
  // Some are made hidden and shown frames later: they start, and join the steps,
  // after objects made after them.
  Scene s;
  std::vector<GameObject*> alive;  // creation order, hidden ones too
  int next = 0;
  auto spawn = [&](bool quiet) {
    GameObject* o = s.CreateObject("o" + std::to_string(next));
    // Every other one leaves its Update to the base, so the step lists differ from the full one.
    if (quiet) o->AddComponent<Component>();
    o->AddComponent<Recorder>("o" + std::to_string(next++));
    if (next % 5 == 0) o->SetActive(false);
    alive.push_back(o);
  };
  for (int i = 0; i < 40; ++i) spawn(i % 2 == 0);
  for (int frame = 0; frame < 30; ++frame) {
    for (size_t i = static_cast<size_t>(frame % 3); i < alive.size(); i += 3 + static_cast<size_t>(frame % 4)) {
      s.Destroy(alive[i]);
      alive[i] = nullptr;
    }
    std::erase(alive, nullptr);
    for (int i = 0; i < 4 + frame % 5; ++i) spawn(i % 2 == 0);
    for (size_t i = static_cast<size_t>(frame % 2); i < alive.size(); i += 7) alive[i]->SetActive(true);
    s.RunFrame(1.0f / 60);  // the removals take effect at its end
    journal.clear();
    s.RunFrame(1.0f / 60);
    std::vector<std::string> want, got;
    for (GameObject* o : alive)
      if (o->activeSelf()) want.push_back(o->name + ".update");
    for (const std::string& line : journal)
      if (line.ends_with(".update")) got.push_back(line);
    ASSERT_EQ(got, want) << "frame " << frame;
    ASSERT_EQ(s.objectCount(), alive.size());
    for (GameObject* o : {alive.front(), alive.back()}) ASSERT_EQ(s.Find(o->name), o->activeSelf() ? o : nullptr);
  }
}

TEST_F(SceneTest, ComponentLookupsFollowTheClassHierarchy) {
  GameObject* o = scene.CreateObject("o");
  auto* other = o->AddComponent<Other>();
  auto* leaf = o->AddComponent<Leaf>();
  auto* base = o->AddComponent<Base>();
  // Twice: the first answer is learnt, the second read back.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(o->GetComponent<Leaf>(), leaf);
    EXPECT_EQ(o->GetComponent<Mid>(), static_cast<Mid*>(leaf));
    EXPECT_EQ(o->GetComponent<Mid>()->v, 7);
    EXPECT_EQ(o->GetComponent<Base>(), static_cast<Base*>(leaf));
    EXPECT_EQ(o->GetComponent<Other>(), other);
    EXPECT_EQ(o->GetComponent<Component>(), other);
    EXPECT_EQ(o->GetComponents<Base>(), (std::vector<Base*>{leaf, base}));
    EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(scene.FindComponent<Mid>(), static_cast<Mid*>(leaf));
    for (const auto& c : o->components()) {
      EXPECT_EQ(ComponentCast<Mid>(c.get()), dynamic_cast<Mid*>(c.get()));
      EXPECT_EQ(ComponentCast<Base>(c.get()), dynamic_cast<Base*>(c.get()));
    }
  }
  EXPECT_EQ(ComponentCast<Base>(nullptr), nullptr);
  // A component on its way out is not found, and the next one of its kind is.
  leaf->DestroySelf();
  EXPECT_EQ(o->GetComponent<Base>(), base);
  EXPECT_EQ(o->GetComponent<Mid>(), nullptr);
}

class Mover : public Component {
 public:
  void Update() override { transform().SetPosition(transform().position() + glm::vec3(0, 1, 0)); }
};

TEST(SceneAllocationTest, WarmFramesThatRemoveObjectsAllocateNothing) {
  Scene scene;
  std::vector<GameObject*> objects;
  {
    Scene::BuildScope b(scene);
    for (int i = 0; i < 100; ++i) {
      GameObject* o = scene.CreateObject("object");
      o->AddComponent<Mover>();
      o->AddComponent<Other>();
      scene.CreateObject("child", o)->AddComponent<Mover>();
      objects.push_back(o);
    }
  }
  size_t next = 0;
  // A frame that removes `n` objects with their children, and one lone component.
  auto frame = [&](int n) {
    for (int i = 0; i < n; ++i) scene.Destroy(objects[next++]);
    objects[next]->GetComponent<Other>()->DestroySelf();
    scene.RunFrame(1.0f / 60);
  };
  // Warm: one large removal, then small ones, as a game's lists reach their sizes.
  frame(50);
  for (int i = 0; i < 4; ++i) frame(2);
  const long before = test::Allocations();
  for (int i = 0; i < 10; ++i) frame(2);
  EXPECT_EQ(test::Allocations() - before, 0);
  EXPECT_EQ(scene.objectCount(), (100u - 78u) * 2);
}

// A game keeps growing well after its start (a long climb spawns more than it
// removes for a while): its objects and components come from the block lists'
// reserve, not the heap, until that is used up. On a thread of its own, so the
// reserve is this scene's alone.
TEST(SceneAllocationTest, AGameGrowingAfterItsStartAllocatesNothingUntilTheReserveIsUsedUp) {
  long growing = -1, pastTheReserve = -1;
  std::thread([&] {
    Scene scene;
    const Template t{"thing", [](GameObject& o) {
                       o.AddComponent<Mover>();
                       o.AddComponent<Leaf>();
                       o.scene().CreateObject("child", &o)->AddComponent<Leaf>();
                     }};
    std::vector<GameObject*> columns;  // a few children each, as ladders have their rungs
    for (int i = 0; i < 64; ++i) columns.push_back(scene.CreateObject("column"));
    size_t next = 0;
    auto frame = [&] {
      for (int i = 0; i < 4; ++i) scene.Clone(t, {0, 0, 0}, glm::quat(1, 0, 0, 0), columns[next++ % columns.size()]);
      scene.RunFrame(1.0f / 60);
    };
    for (int i = 0; i < 10; ++i) frame();
    const long before = test::Allocations();
    for (int i = 0; i < 150; ++i) frame();  // 1,200 objects more, within the scene's own lists' room
    growing = test::Allocations() - before;
    std::vector<void*> blocks;
    for (int i = 0; i < 6000; ++i) blocks.push_back(TakeBlock(1000));  // 6 MB
    pastTheReserve = test::Allocations() - before - growing;
    for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], static_cast<int>(i), 1000);
    for (void* b : blocks) GiveBlock(b, 1000);
    blocks.clear();
    blocks.shrink_to_fit();
  }).join();
  EXPECT_EQ(growing, 0);
  EXPECT_GT(pastTheReserve, 0);  // and past it, the heap
}

// An effect's burst: one routine that ends by itself, one that goes with its object.
class Burst : public Component {
 public:
  void Start() override {
    StartRoutine("Short", Short());
    StartRoutine("Long", Long());
  }
  Routine Short() {
    co_await NextFrame{};
    transform().SetPosition(glm::vec3(1, 0, 0));
  }
  Routine Long() { co_await WaitSeconds{10}; }
};

TEST(SceneAllocationTest, WarmFramesThatSpawnAndRemoveAllocateNothing) {
  Scene scene;
  // Names past the short-string room, components of two sizes, a child each, routines.
  const Template child{"its child, also long-named", [](GameObject& c) { c.AddComponent<Mover>(); }};
  const Template t{"a spawned thing with a long name", [&child](GameObject& o) {
                     o.AddComponent<Mover>();
                     o.AddComponent<Leaf>();
                     o.AddComponent<Burst>();
                     o.scene().Clone(child, {0, 0, 0}, glm::quat(1, 0, 0, 0), &o);
                   }};
  std::vector<GameObject*> live;
  // Each frame spawns three and removes the three oldest, the others staying.
  auto frame = [&] {
    for (int i = 0; i < 3; ++i) live.push_back(scene.Clone(t, {0, 0, 0}));
    for (int i = 0; i < 3; ++i) scene.Destroy(live[static_cast<size_t>(i)]);
    live.erase(live.begin(), live.begin() + 3);
    scene.RunFrame(1.0f / 60);
  };
  for (int i = 0; i < 9; ++i) live.push_back(scene.Clone(t, {0, 0, 0}));
  // Warm: the shells taken again have grown to what any of the objects needs.
  for (int i = 0; i < 30; ++i) frame();
  live.reserve(live.size() + 60);
  const long before = test::Allocations();
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(test::Allocations() - before, 0);
  EXPECT_EQ(scene.objectCount(), 9u * 2);
  EXPECT_EQ(scene.routineCount(), 9u + 3u);  // the live objects' long ones, the newest's short ones
}

TEST(TraceTest, LinesCarryFrameTimeAndFields) {
  Scene scene;
  scene.RunFrame(0.25f);
  Trace trace;
  trace.Event(scene, "chunk").Int("kind", 2).IntGrid("cells", {{1, 2}, {3}}).Float("y", 1.5).Bool("inGame", true);
  trace.Event(scene, "x").String("s", "a\"b");
  ASSERT_EQ(trace.lines().size(), 2u);
  EXPECT_EQ(trace.lines()[0], R"({"frame":1,"t":0.25,"ev":"chunk","kind":2,"cells":[[1,2],[3]],"y":1.5,"inGame":true})");
  EXPECT_EQ(trace.lines()[1], R"({"frame":1,"t":0.25,"ev":"x","s":"a\"b"})");
  EXPECT_EQ(FormatFloat(0.1f), "0.1");
}

}  // namespace
}  // namespace rr

namespace rr {
namespace {

TEST(SceneLoadTest, ARequestedSceneReplacesTheOldOneWholeAtTheEndOfTheFrame) {
  journal.clear();
  Application app;
  Services svc;
  svc.app = &app;
  Scene scene(svc);
  std::vector<std::string> built;
  app.loadScene = [&](Scene& s, const std::string& name) {
    built.push_back(name);
    // The old scene is gone before the new one wakes.
    journal.push_back("build " + name + " " + std::to_string(s.objectCount()));
    s.CreateObject("new")->AddComponent<Recorder>("new");
    return true;
  };
  GameObject* old = scene.CreateObject("old");
  old->AddComponent<Recorder>("old");
  scene.CreateObject("child", old)->AddComponent<Recorder>("child");
  scene.RunFrame(0.016f);
  journal.clear();
  app.sceneRequest = "climber3d";
  scene.RunFrame(0.016f);
  EXPECT_EQ(built, std::vector<std::string>{"climber3d"});
  EXPECT_TRUE(app.sceneRequest.empty());
  // The old objects finish their frame, then go with their children.
  EXPECT_EQ(journal.front(), "old.fixed");
  const std::vector<std::string> tail(std::find(journal.begin(), journal.end(), "old.disable"), journal.end());
  const std::vector<std::string> expect = {"old.disable", "old.destroy",       "child.disable", "child.destroy",
                                           "build climber3d 0", "new.awake", "new.enable"};
  EXPECT_EQ(tail, expect);
  EXPECT_EQ(scene.Find("old"), nullptr);
  ASSERT_NE(scene.Find("new"), nullptr);
  scene.RunFrame(0.016f);
  EXPECT_EQ(built.size(), 1u);  // a request is served once
}

}  // namespace
}  // namespace rr
