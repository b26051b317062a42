#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/RigidBody.h"

namespace rr {
namespace {

struct ContactLog : Component {
  std::vector<std::string> seen;
  void OnContact(const Contact& c) override { seen.push_back(c.other->name + "/" + c.otherCollider->name); }
};

class PhysicsComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    scene.services.physics = &physics;
    scene.AddSystem(&physics);
    scene.time.fixedDeltaTime = 1.0f / 60;
  }
  // A body with a child collider, like a ladder root and its segment.
  GameObject* Ladder(const char* name, glm::vec3 pos, int layer) {
    Scene::BuildScope build(scene);
    GameObject* root = scene.CreateObject(name);
    root->transform().SetPosition(pos);
    root->layer = layer;
    root->AddComponent<RigidBody>();
    root->AddComponent<ContactLog>();
    GameObject* seg = scene.CreateObject(std::string(name) + "-seg", root);
    seg->layer = 8;
    seg->AddComponent<BoxCollider>();
    return root;
  }
  PhysicsSystem physics;
  Scene scene;
};

TEST_F(PhysicsComponentsTest, ContactReachesTheColliderAndTheBodyObjectOncePerOverlap) {
  GameObject* a = Ladder("a", {0, 0, 0}, 10);
  GameObject* b = Ladder("b", {0, 5, 0}, 10);
  auto* body = b->GetComponent<RigidBody>();
  scene.RunFrame(1.0f / 60);
  EXPECT_TRUE(a->GetComponent<ContactLog>()->seen.empty());

  body->MovePosition({0, 0.5f, 0});
  scene.RunFrame(1.0f / 60);
  EXPECT_EQ(b->transform().position(), glm::vec3(0, 0.5f, 0));  // moved in the physics step
  EXPECT_EQ(a->GetComponent<ContactLog>()->seen, (std::vector<std::string>{"b/b-seg"}));
  EXPECT_EQ(b->GetComponent<ContactLog>()->seen, (std::vector<std::string>{"a/a-seg"}));

  body->MovePosition({0, 0.4f, 0});  // still overlapping: no new contact
  scene.RunFrame(1.0f / 60);
  EXPECT_EQ(a->GetComponent<ContactLog>()->seen.size(), 1u);
}

TEST_F(PhysicsComponentsTest, IgnoredLayersNeverMeetAndTeleportsAreSeen) {
  physics.IgnoreLayerCollision(8, 8);
  GameObject* a = Ladder("a", {0, 0, 0}, 10);
  GameObject* b = Ladder("b", {3, 0, 0}, 10);
  scene.RunFrame(1.0f / 60);
  b->transform().SetPosition({0, 0, 0});  // teleport onto a
  scene.RunFrame(1.0f / 60);
  EXPECT_TRUE(a->GetComponent<ContactLog>()->seen.empty());

  physics.IgnoreLayerCollision(8, 8, false);
  b->transform().SetPosition({3, 0, 0});
  scene.RunFrame(1.0f / 60);
  b->transform().SetPosition({0.5f, 0, 0});
  scene.RunFrame(1.0f / 60);
  EXPECT_EQ(a->GetComponent<ContactLog>()->seen.size(), 1u);
}

TEST_F(PhysicsComponentsTest, ALayerThatMeetsNothingIsStillHitByRays) {
  for (int layer = 0; layer < kLayerCount; ++layer) physics.IgnoreLayerCollision(8, layer);
  GameObject* a = Ladder("a", {0, 0, 0}, 10);
  Ladder("b", {0, 0.25f, 0}, 10);
  scene.RunFrame(1.0f / 60);
  EXPECT_TRUE(a->GetComponent<ContactLog>()->seen.empty());
  EXPECT_TRUE(physics.Raycast({0, 0, -5}, {0, 0, 1}, 1u << 8));
}

TEST_F(PhysicsComponentsTest, RayCastFindsTheNearestColliderOnTheMaskAndForgetsRemovedOnes) {
  GameObject* near = Ladder("near", {0, 0, 2}, 10);
  Ladder("far", {0, 0, 5}, 10);
  auto hit = physics.Raycast({0, 0, -5}, {0, 0, 1}, 1u << 8);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object->name, "near-seg");
  EXPECT_EQ(&hit->body->gameObject(), near);
  EXPECT_NEAR(hit->distance, 6.5f, 1e-5f);
  EXPECT_FALSE(physics.Raycast({0, 0, -5}, {0, 0, 1}, 1u << 3));

  scene.Destroy(near);
  scene.RunFrame(1.0f / 60);
  hit = physics.Raycast({0, 0, -5}, {0, 0, 1}, 1u << 8);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object->name, "far-seg");
}

// A sync looks only at transforms that changed: every kind of change must still be seen,
// at once by a ray cast, without a frame between.
TEST_F(PhysicsComponentsTest, RayCastsSeeMovedCollidersAndChangedLayersAtOnce) {
  GameObject* wall = nullptr;
  {
    Scene::BuildScope build(scene);
    wall = scene.CreateObject("wall");
    wall->layer = 8;
    wall->AddComponent<BoxCollider>();
  }
  GameObject* ladder = Ladder("l", {0, 0, 5}, 10);
  GameObject* seg = ladder->FindChild("l-seg");
  scene.RunFrame(1.0f / 60);
  auto hitAt = [&](glm::vec3 from) { return physics.Raycast(from, {0, 0, 1}, 1u << 8); };
  ASSERT_TRUE(hitAt({0, 0, -5}));
  EXPECT_EQ(hitAt({0, 0, -5})->object, wall);

  wall->transform().SetPosition({3, 0, 0});  // a static collider moved by its transform
  auto hit = hitAt({0, 0, -5});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object, seg);

  seg->transform().SetLocalPosition({-3, 0, 0});  // a collider moved on its body
  EXPECT_FALSE(hitAt({0, 0, -5}));
  EXPECT_EQ(hitAt({-3, 0, -5})->object, seg);

  wall->layer = 3;  // a layer changed by hand
  EXPECT_FALSE(hitAt({3, 0, -5}));
  EXPECT_EQ(physics.Raycast({3, 0, -5}, {0, 0, 1}, 1u << 3)->object, wall);

  // Disabled, moved and enabled again: it comes back where its transform is.
  wall->SetActive(false);
  wall->transform().SetPosition({6, 0, 0});
  EXPECT_FALSE(physics.Raycast({3, 0, -5}, {0, 0, 1}, 1u << 3));
  wall->SetActive(true);
  EXPECT_EQ(physics.Raycast({6, 0, -5}, {0, 0, 1}, 1u << 3)->object, wall);
  wall->transform().SetPosition({3, 0, 0});
  EXPECT_EQ(physics.Raycast({3, 0, -5}, {0, 0, 1}, 1u << 3)->object, wall);
}

// A target and a teleport between the same two syncs: the target wins, whichever came
// first. A teleport after a sync cancels the targets given before it. Targets given
// while a body is away, or just before it leaves, count when it comes back.
TEST_F(PhysicsComponentsTest, TargetsAndTeleportsBetweenSyncs) {
  enum Op { Target, Teleport, Sync, Leave, Return };
  struct Case {
    std::vector<Op> ops;
    float x;  // where the body is after the next step
  };
  const Case cases[] = {
      {{Target, Teleport}, 1},       {{Teleport, Target}, 1}, {{Target, Sync, Teleport}, 5},
      {{Teleport, Sync, Target}, 1}, {{Leave, Target, Return}, 1}, {{Target, Leave, Return}, 1},
      {{Target, Sync, Leave, Return}, 0},
  };
  for (const Case& c : cases) {
    GameObject* root = Ladder("l", {0, 0, 0}, 10);
    auto* body = root->GetComponent<RigidBody>();
    scene.RunFrame(1.0f / 60);
    for (Op op : c.ops) {
      switch (op) {
        case Target:
          body->MovePosition({1, 0, 0});
          body->MoveRotation(Transform::FromEuler({0, 90, 0}));
          break;
        case Teleport: root->transform().SetPosition({5, 0, 0}); break;
        case Sync: physics.Raycast({0, 0, -5}, {0, 0, 1}, 1u << 8); break;
        case Leave: body->SetEnabled(false); break;
        case Return: body->SetEnabled(true); break;
      }
    }
    scene.RunFrame(1.0f / 60);
    EXPECT_EQ(root->transform().position().x, c.x) << &c - cases;
    // The turn is given with each target and no teleport turns, so it is there whenever the target is.
    EXPECT_EQ(root->transform().rotation().y > 0.5f, c.x == 1) << &c - cases;
    scene.Destroy(root);
    scene.RunFrame(1.0f / 60);
  }
}

}  // namespace
}  // namespace rr
