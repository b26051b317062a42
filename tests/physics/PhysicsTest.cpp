#include "engine/physics/Physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>

#include <glm/gtc/constants.hpp>

namespace rr {
namespace {

const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);
const glm::vec3 kForward(0.0f, 0.0f, 1.0f);

BoxDesc Box(glm::vec3 size = glm::vec3(1.0f), int layer = 0, uint64_t userData = 0) {
  BoxDesc d;
  d.size = size;
  d.layer = layer;
  d.userData = userData;
  return d;
}

struct TwoBoxes : ::testing::Test {
  PhysicsWorld world;
  BodyId a = world.CreateBody({0, 0, 0}, kIdentity, 1);
  BodyId b = world.CreateBody({5, 0, 0}, kIdentity, 2);
  ColliderId ca = world.CreateBox(a, Box(glm::vec3(1.0f), 0, 11));
  ColliderId cb = world.CreateBox(b, Box(glm::vec3(1.0f), 0, 22));

  size_t StepAt(glm::vec3 bPos) {
    world.MovePosition(b, bPos);
    return world.Step().size();
  }
};

TEST_F(TwoBoxes, ContactBeginsOncePerOverlapAndAgainAfterSeparation) {
  EXPECT_EQ(world.Step().size(), 0u);
  ASSERT_EQ(StepAt({0.5f, 0, 0}), 1u);
  const ContactPair& p = world.NewContacts()[0];
  EXPECT_EQ(p.colliderA, ca);
  EXPECT_EQ(p.colliderB, cb);
  EXPECT_EQ(p.bodyA, a);
  EXPECT_EQ(p.bodyB, b);
  EXPECT_EQ(p.userDataA, 11u);
  EXPECT_EQ(p.userDataB, 22u);
  EXPECT_FALSE(p.isTrigger);

  EXPECT_EQ(StepAt({0.4f, 0, 0}), 0u);  // still overlapping
  EXPECT_EQ(world.Step().size(), 0u);   // and without any move
  EXPECT_EQ(StepAt({3, 0, 0}), 0u);     // separated
  EXPECT_EQ(StepAt({-0.5f, 0.2f, 0}), 1u);
}

TEST_F(TwoBoxes, TouchingFacesCountButGapsDoNot) {
  // Unit boxes: centres 1 apart share a face, an edge or a corner.
  const std::pair<glm::vec3, bool> cases[] = {
      {{1, 0, 0}, true},    {{0, -1, 0}, true},   {{0, 0, 1}, true},      {{1, 1, 0}, true},
      {{1, 1, 1}, true},    {{1.001f, 0, 0}, false}, {{0, 0, -1.001f}, false}, {{0.99f, 1.01f, 0}, false},
  };
  for (const auto& [pos, touching] : cases) {
    StepAt({9, 9, 9});
    EXPECT_EQ(StepAt(pos), touching ? 1u : 0u) << pos.x << " " << pos.y << " " << pos.z;
  }
}

TEST_F(TwoBoxes, QuarterTurnsKeepBoxesExact) {
  // A 2x1x1 box turned a quarter about z stands 1 wide and 2 tall.
  world.SetColliderLocalPose(cb, {0, 0, 0}, kIdentity, {2, 1, 1});
  world.MoveRotation(b, glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1)));
  world.Step();
  const Aabb box = *world.ColliderBounds(cb);
  EXPECT_FLOAT_EQ(box.max.x - box.min.x, 1.0f);
  EXPECT_FLOAT_EQ(box.max.y - box.min.y, 2.0f);
  EXPECT_EQ(StepAt({1.0f, 1.5f, 0}), 1u);  // corner to corner
  EXPECT_EQ(StepAt({1.01f, 0, 0}), 0u);
}

TEST_F(TwoBoxes, IgnoredLayerPairsNeverReportInEitherOrder) {
  world.SetLayer(ca, 12);
  world.SetLayer(cb, 13);
  world.IgnoreLayerCollision(13, 12);
  EXPECT_TRUE(world.GetIgnoreLayerCollision(12, 13));
  EXPECT_TRUE(world.GetIgnoreLayerCollision(13, 12));
  EXPECT_EQ(StepAt({0, 0, 0}), 0u);

  world.SetLayer(ca, 13);
  world.SetLayer(cb, 12);
  EXPECT_EQ(StepAt({0.1f, 0, 0}), 0u);

  // Un-ignoring while they overlap starts the contact.
  world.IgnoreLayerCollision(12, 13, false);
  EXPECT_FALSE(world.GetIgnoreLayerCollision(13, 12));
  EXPECT_EQ(world.Step().size(), 1u);

  // The same layer can be ignored with itself.
  world.SetLayer(ca, 14);
  world.SetLayer(cb, 14);
  world.IgnoreLayerCollision(14, 14);
  StepAt({9, 9, 9});
  EXPECT_EQ(StepAt({0, 0, 0}), 0u);
  EXPECT_FALSE(world.SetLayer(ca, 32));
  EXPECT_EQ(world.ColliderLayer(ca), 14);
}

TEST_F(TwoBoxes, TriggersReportAndSayWhichKind) {
  world.SetTrigger(cb, true);
  ASSERT_EQ(StepAt({0, 0, 0}), 1u);
  EXPECT_TRUE(world.NewContacts()[0].isTrigger);
}

TEST(PhysicsWorld, SameBodyAndStaticPairsNeverContact) {
  PhysicsWorld world;
  const BodyId ladder = world.CreateBody({0, 0, 0}, kIdentity);
  world.CreateBox(ladder, Box());
  BoxDesc below = Box();
  below.localPosition = {0, -0.5f, 0};
  world.CreateBox(ladder, below);
  BoxDesc wall = Box();
  wall.localPosition = {5, 0, 0};
  world.CreateBox({}, wall);
  const ColliderId wallB = world.CreateBox({}, Box());
  world.SetColliderPose(wallB, {5, 0.2f, 0}, kIdentity, glm::vec3(1.0f));  // on the first wall
  EXPECT_EQ(world.Step().size(), 0u);

  // A body that touches the static boxes contacts them.
  world.MovePosition(ladder, {4.5f, 0, 0});
  ASSERT_EQ(world.Step().size(), 4u);  // both segments meet both walls
  for (const ContactPair& p : world.NewContacts()) {
    EXPECT_EQ(p.colliderA.IsNone() || p.colliderB.IsNone(), false);
    EXPECT_TRUE(p.bodyA.IsNone() != p.bodyB.IsNone());
  }
}

TEST(PhysicsWorld, KinematicTargetsApplyOnlyInStepAndTeleportsAtOnce) {
  PhysicsWorld world;
  const BodyId body = world.CreateBody({0, 0, 0}, kIdentity);
  const ColliderId box = world.CreateBox(body, Box());
  const BodyId idle = world.CreateBody({0, 0, 0}, kIdentity);

  world.MovePosition(body, {0, 3, 0});
  world.MovePosition(body, {0, 2, 0});  // the last target wins
  EXPECT_EQ(world.BodyPosition(body), glm::vec3(0, 0, 0));
  // Ray casts before the step still see the old pose.
  EXPECT_TRUE(world.Raycast({0, 0, -5}, kForward, kAllLayers).has_value());
  EXPECT_FALSE(world.Raycast({0, 2, -5}, kForward, kAllLayers).has_value());

  world.Step();
  EXPECT_EQ(world.BodyPosition(body), glm::vec3(0, 2, 0));
  ASSERT_EQ(world.MovedBodies().size(), 1u);
  EXPECT_EQ(world.MovedBodies()[0].id, body);
  EXPECT_TRUE(world.Raycast({0, 2, -5}, kForward, kAllLayers).has_value());
  world.Step();
  EXPECT_TRUE(world.MovedBodies().empty());
  (void)idle;

  // A teleport is seen at once and cancels the pending target.
  world.MovePosition(body, {0, 9, 0});
  world.SetBodyPose(body, {4, 0, 0}, kIdentity);
  EXPECT_EQ(world.BodyPosition(body), glm::vec3(4, 0, 0));
  EXPECT_TRUE(world.Raycast({4, 0, -5}, kForward, kAllLayers).has_value());
  world.Step();
  EXPECT_EQ(world.BodyPosition(body), glm::vec3(4, 0, 0));

  const glm::quat turn = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));
  world.MoveRotation(body, turn);
  EXPECT_EQ(world.BodyRotation(body), kIdentity);
  world.Step();
  EXPECT_NEAR(glm::dot(world.BodyRotation(body), turn), 1.0f, 1e-6f);
  EXPECT_TRUE(world.IsValid(box));
}

TEST(PhysicsWorld, CollidersOnChildObjectsFollowTheirBody) {
  // A ladder root turned a quarter about y, with a segment hanging below it.
  PhysicsWorld world;
  const glm::quat turn = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));
  const BodyId root = world.CreateBody({2, 10, -1}, turn);
  BoxDesc seg = Box({1.0f, 0.5f, 0.2f});
  seg.center = {0, 0.25f, 0};
  seg.localPosition = {0.5f, -1.0f, 0};
  seg.localScale = {2, 1, 1};
  const ColliderId c = world.CreateBox(root, seg);
  // Local x (scaled to 2 wide, offset 0.5) turns onto world -z; depth 0.2 onto x.
  Aabb box = *world.ColliderBounds(c);
  EXPECT_NEAR(box.min.x, 1.9f, 1e-5f);
  EXPECT_NEAR(box.max.x, 2.1f, 1e-5f);
  EXPECT_NEAR(box.min.y, 9.0f, 1e-5f);
  EXPECT_NEAR(box.max.y, 9.5f, 1e-5f);
  EXPECT_NEAR(box.min.z, -2.5f, 1e-5f);
  EXPECT_NEAR(box.max.z, -0.5f, 1e-5f);

  world.MovePosition(root, {2, 8, -1});
  world.Step();
  EXPECT_NEAR(world.ColliderBounds(c)->min.y, 7.0f, 1e-5f);

  // A world pose given to a collider on a body is kept relative to the body.
  world.SetColliderPose(c, {0, 0, 0}, kIdentity, glm::vec3(1.0f));
  world.MovePosition(root, {2, 9, -1});
  world.Step();
  box = *world.ColliderBounds(c);
  EXPECT_NEAR(box.min.y, 1.0f, 1e-5f);
  EXPECT_NEAR(box.min.x, -0.5f, 1e-5f);
}

TEST(PhysicsWorld, RaycastFindsNearestHitOnMaskedLayers) {
  PhysicsWorld world;
  world.SetLayerName(8, "Ladder");
  const int ladder = world.NameToLayer("Ladder");
  ASSERT_EQ(ladder, 8);
  const LayerMask mask = world.GetMask({"Ladder"});

  const BodyId root = world.CreateBody({0, 0, 0}, kIdentity, 7);
  BoxDesc near = Box(glm::vec3(1.0f), ladder, 100);
  near.localPosition = {0, 0, 2};
  const ColliderId nearId = world.CreateBox(root, near);
  BoxDesc far = Box(glm::vec3(1.0f), ladder, 200);
  far.localPosition = {0, 0, 6};
  world.CreateBox(root, far);
  BoxDesc other = Box(glm::vec3(1.0f), 3, 300);  // nearest of all, on another layer
  other.localPosition = {0, 0, 1};
  world.CreateBox({}, other);

  auto hit = world.Raycast({0, 0.2f, -10}, kForward * 3.0f, mask);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider, nearId);
  EXPECT_EQ(hit->body, root);
  EXPECT_EQ(hit->userData, 100u);
  EXPECT_FLOAT_EQ(hit->distance, 11.5f);
  EXPECT_NEAR(hit->point.z, 1.5f, 1e-5f);
  EXPECT_EQ(hit->normal, glm::vec3(0, 0, -1));

  EXPECT_EQ(world.Raycast({0, 0.2f, -10}, kForward, mask | 1u << 3)->userData, 300u);
  EXPECT_EQ(world.Raycast({0, 0, 10}, -kForward, mask)->userData, 200u);
  EXPECT_FALSE(world.Raycast({0, 0.2f, -10}, kForward, mask, 11.0f).has_value());
  EXPECT_TRUE(world.Raycast({0, 0.2f, -10}, kForward, mask, 11.5f).has_value());
  EXPECT_FALSE(world.Raycast({0, 0.6f, -10}, kForward, mask).has_value());
  EXPECT_FALSE(world.Raycast({0, 0, 3}, kForward, 1u << 9).has_value());
  EXPECT_FALSE(world.Raycast({0, 0, -10}, glm::vec3(0.0f), mask).has_value());
  EXPECT_FALSE(world.Raycast({0, 0, -10}, glm::vec3(NAN, 0, 1), mask).has_value());

  // A ray that starts inside a box hits it at once.
  hit = world.Raycast({0, 0, 2.2f}, kForward, mask);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider, nearId);
  EXPECT_EQ(hit->distance, 0.0f);
  EXPECT_EQ(hit->point, glm::vec3(0, 0, 2.2f));

  // Triggers are hit like solids; a slanted ray meets the face it crosses.
  world.SetTrigger(nearId, true);
  hit = world.Raycast({-3, 0, 2}, {1, 0.1f, 0}, mask);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider, nearId);
  EXPECT_EQ(hit->normal, glm::vec3(-1, 0, 0));
  EXPECT_NEAR(hit->point.x, -0.5f, 1e-5f);
}

TEST(PhysicsWorld, LayerNames) {
  PhysicsWorld world;
  EXPECT_EQ(world.NameToLayer("Ladder"), -1);
  EXPECT_TRUE(world.SetLayerName(10, "Ends"));
  EXPECT_TRUE(world.SetLayerName(8, "Ladder"));
  EXPECT_FALSE(world.SetLayerName(32, "Nope"));
  EXPECT_EQ(world.LayerToName(10), "Ends");
  EXPECT_EQ(world.LayerToName(-1), "");
  EXPECT_EQ(world.NameToLayer(""), -1);
  EXPECT_EQ(world.GetMask({"Ladder", "Ends", "Missing"}), (1u << 8) | (1u << 10));
}

TEST(PhysicsWorld, StaleHandlesAreHarmless) {
  PhysicsWorld world;
  const BodyId body = world.CreateBody({0, 0, 0}, kIdentity, 5);
  const ColliderId box = world.CreateBox(body, Box());
  const BodyId other = world.CreateBody({0.5f, 0, 0}, kIdentity);
  const ColliderId otherBox = world.CreateBox(other, Box());
  ASSERT_EQ(world.Step().size(), 1u);

  // Destroying a body takes its colliders with it and drops their pairs quietly.
  world.DestroyBody(body);
  EXPECT_FALSE(world.IsValid(body));
  EXPECT_FALSE(world.IsValid(box));
  EXPECT_EQ(world.Step().size(), 0u);
  EXPECT_FALSE(world.MovePosition(body, {1, 1, 1}));
  EXPECT_FALSE(world.SetBodyPose(body, {1, 1, 1}, kIdentity));
  EXPECT_FALSE(world.SetTrigger(box, true));
  EXPECT_FALSE(world.SetColliderPose(box, {}, kIdentity, glm::vec3(1.0f)));
  EXPECT_FALSE(world.ColliderBounds(box).has_value());
  EXPECT_EQ(world.BodyUserData(body), 0u);
  EXPECT_TRUE(world.CreateBox(body, Box()).IsNone());
  world.DestroyBody(body);
  world.DestroyCollider(box);
  EXPECT_FALSE(world.IsValid(BodyId{}));
  EXPECT_FALSE(world.IsValid(ColliderId{}));
  EXPECT_FALSE(world.IsValid(ColliderId{999, 1}));

  // Reused slots get new generations; the old handles stay dead.
  const BodyId reused = world.CreateBody({0, 0, 0}, kIdentity);
  const ColliderId reusedBox = world.CreateBox(reused, Box());
  EXPECT_EQ(reused.index, body.index);
  EXPECT_NE(reused, body);
  EXPECT_NE(reusedBox, box);
  EXPECT_FALSE(world.IsValid(box));
  world.DestroyCollider(box);
  EXPECT_TRUE(world.IsValid(reusedBox));
  // The new collider overlapping the old spot is a new contact.
  ASSERT_EQ(world.Step().size(), 1u);
  EXPECT_EQ(world.NewContacts()[0].colliderB == otherBox || world.NewContacts()[0].colliderA == otherBox, true);
  // Replaced between two steps in the same slot: still a new contact.
  world.DestroyCollider(reusedBox);
  const ColliderId replacement = world.CreateBox(reused, Box());
  EXPECT_EQ(replacement.index, reusedBox.index);
  EXPECT_EQ(world.Step().size(), 1u);
  EXPECT_EQ(world.BodyCount(), 2u);
  EXPECT_EQ(world.ColliderCount(), 2u);
}

// The sweep must find exactly what a check of every pair finds, and the ray casts
// what a test of every box finds, while boxes move and the sweep axis changes.
TEST(PhysicsWorld, BroadPhaseAgreesWithBruteForce) {
  PhysicsWorld world;
  world.IgnoreLayerCollision(1, 2);
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<BodyId> bodies;
  std::vector<ColliderId> boxes;
  for (int i = 0; i < 60; ++i) {
    const BodyId body = world.CreateBody({unit(rng) * 8, unit(rng) * 20, unit(rng)}, kIdentity);
    bodies.push_back(body);
    for (int s = 0; s < 3; ++s) {
      BoxDesc d = Box({0.3f + unit(rng), 0.5f, 0.4f}, int(rng() % 3));
      d.localPosition = {0, -0.5f * float(s), 0};
      boxes.push_back(world.CreateBox(i % 10 == 0 ? BodyId{} : body, d));
    }
  }
  std::set<std::pair<ColliderId, ColliderId>> touching;
  for (int step = 0; step < 80; ++step) {
    // Halfway through, spread the world along x so the sweep changes axis.
    const float stretch = step < 40 ? 1.0f : 12.0f;
    for (BodyId body : bodies) {
      if (rng() % 2) continue;
      const glm::vec3 p = world.BodyPosition(body);
      world.MovePosition(body, p + glm::vec3((unit(rng) - 0.5f) * stretch, unit(rng) - 0.5f, 0));
    }
    if (step == 40) {
      for (BodyId body : bodies) {
        const glm::vec3 p = world.BodyPosition(body);
        world.SetBodyPose(body, {p.x * 12.0f, p.y, p.z}, kIdentity);
      }
    }
    if (step == 20) {  // churn: drop some, add some
      for (int i = 0; i < 10; ++i) world.DestroyCollider(boxes[size_t(i) * 7]);
      for (int i = 0; i < 10; ++i) boxes.push_back(world.CreateBox(bodies[size_t(i)], Box({1, 1, 1}, 0)));
    }
    const std::vector<ContactPair> got = world.Step();

    std::set<std::pair<ColliderId, ColliderId>> now;
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = 0; j < boxes.size(); ++j) {
        const ColliderId x = boxes[i], y = boxes[j];
        if (!(x < y) || !world.IsValid(x) || !world.IsValid(y)) continue;
        if (world.ColliderBody(x) == world.ColliderBody(y)) continue;
        if (world.GetIgnoreLayerCollision(world.ColliderLayer(x), world.ColliderLayer(y))) continue;
        const Aabb bx = *world.ColliderBounds(x), by = *world.ColliderBounds(y);
        if (glm::all(glm::lessThanEqual(bx.min, by.max)) && glm::all(glm::lessThanEqual(by.min, bx.max))) {
          now.insert({x, y});
        }
      }
    }
    std::vector<std::pair<ColliderId, ColliderId>> expected;
    for (const auto& p : now) {
      if (!touching.count(p)) expected.push_back(p);
    }
    touching = now;
    ASSERT_EQ(got.size(), expected.size()) << "step " << step;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].colliderA, expected[i].first);
      EXPECT_EQ(got[i].colliderB, expected[i].second);
    }

    for (int r = 0; r < 5; ++r) {
      const glm::vec3 origin(unit(rng) * 8 * stretch, unit(rng) * 20, -3);
      const glm::vec3 dir = r < 3 ? kForward : glm::vec3(unit(rng) - 0.5f, unit(rng) - 0.5f, 1);
      const auto hit = world.Raycast(origin, dir, 0b011);
      float bestT = INFINITY;
      for (ColliderId c : boxes) {
        if (!world.IsValid(c) || world.ColliderLayer(c) == 2) continue;
        const Aabb b = *world.ColliderBounds(c);
        const glm::vec3 d = glm::normalize(dir);
        float t0 = 0, t1 = INFINITY;
        for (int k = 0; k < 3; ++k) {
          if (d[k] == 0) {
            if (origin[k] < b.min[k] || origin[k] > b.max[k]) t0 = INFINITY;
            continue;
          }
          float a = (b.min[k] - origin[k]) / d[k], e = (b.max[k] - origin[k]) / d[k];
          if (a > e) std::swap(a, e);
          t0 = std::max(t0, a);
          t1 = std::min(t1, e);
        }
        if (t0 <= t1) bestT = std::min(bestT, t0);
      }
      ASSERT_EQ(hit.has_value(), std::isfinite(bestT)) << "step " << step << " ray " << r;
      if (hit) {
        EXPECT_NEAR(hit->distance, bestT, 1e-4f);
      }
    }
  }
}

// Boxes that can meet nothing serve ray casts only, and those on a body ride it
// instead of keeping entries of their own. Ray casts must see them exactly as boxes
// that can meet something: the same field twice, once with their layer ignoring all.
TEST(PhysicsWorld, RayOnlyBoxesAreHitExactlyAsOthers) {
  constexpr int kRayOnly = 5;
  struct Field {
    PhysicsWorld world;
    std::vector<BodyId> bodies;
    std::vector<ColliderId> boxes;
  };
  Field ray, pair;
  for (int l = 0; l < kLayerCount; ++l) ray.world.IgnoreLayerCollision(kRayOnly, l);
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Every call goes to both fields alike.
  auto both = [&](auto&& call) {
    call(ray);
    call(pair);
  };
  for (int i = 0; i < 40; ++i) {
    const glm::vec3 at(unit(rng) * 8, unit(rng) * 20, unit(rng));
    both([&](Field& f) { f.bodies.push_back(f.world.CreateBody(at, kIdentity)); });
    for (int s = 0; s < 4; ++s) {
      BoxDesc d = Box({0.3f + unit(rng), 0.5f, 0.4f}, s == 0 ? 0 : kRayOnly, uint64_t(i * 10 + s));
      d.localPosition = {0, -0.5f * float(s), 0};
      const bool isStatic = i % 8 == 0;
      both([&](Field& f) { f.boxes.push_back(f.world.CreateBox(isStatic ? BodyId{} : f.bodies.back(), d)); });
    }
  }
  for (int step = 0; step < 60; ++step) {
    for (size_t i = 0; i < ray.bodies.size(); ++i) {
      if (rng() % 3 == 0) continue;
      const glm::vec3 move((unit(rng) - 0.5f) * 0.3f, (unit(rng) - 0.5f) * 0.5f, 0);
      both([&](Field& f) { f.world.MovePosition(f.bodies[i], f.world.BodyPosition(f.bodies[i]) + move); });
    }
    const size_t pick = rng() % ray.bodies.size();
    const size_t box = rng() % ray.boxes.size();
    const float angle = unit(rng) * 3.0f;
    switch (step % 6) {
      case 0:  // a body turns
        both([&](Field& f) { f.world.MoveRotation(f.bodies[pick], glm::angleAxis(angle, glm::vec3(0, 1, 0))); });
        break;
      case 1:  // a box changes layer, one way or the other
        both([&](Field& f) { f.world.SetLayer(f.boxes[box], f.world.ColliderLayer(f.boxes[box]) == 0 ? kRayOnly : 0); });
        break;
      case 2:  // a box moves to another body, or a new one comes
        both([&](Field& f) {
          f.world.SetColliderBody(f.boxes[box], f.bodies[pick], {0.2f, 0.5f, 0}, kIdentity, glm::vec3(1.5f));
          f.boxes.push_back(f.world.CreateBox(f.bodies[pick], Box({1, 1, 1}, kRayOnly)));
        });
        break;
      case 3:  // a box goes, or a whole body, or one is teleported far out and back
        both([&](Field& f) {
          f.world.DestroyCollider(f.boxes[box]);
          if (step == 27) f.world.DestroyBody(f.bodies[pick]);
          if (step == 15) f.world.SetBodyPose(f.bodies[pick], {2e37f, 5, 0}, kIdentity);
          if (step == 33) f.world.SetBodyPose(f.bodies[pick], {4, 10, 0}, kIdentity);
        });
        break;
      case 4:  // a box too big to bound safely
        both([&](Field& f) { f.world.SetBox(f.boxes[box], {0, 0, 0}, {0.5f, step == 16 ? 3e37f : 0.5f, 0.5f}); });
        break;
      default:
        break;
    }
    both([&](Field& f) { f.world.Step(); });

    for (int r = 0; r < 40; ++r) {
      const glm::vec3 origin(unit(rng) * 10 - 1, unit(rng) * 24 - 2, r % 4 == 0 ? 0.3f : -3.0f);
      const glm::vec3 dir = r % 2 ? kForward : glm::vec3(unit(rng) - 0.5f, unit(rng) - 0.5f, 1);
      const LayerMask mask = r % 3 == 0 ? kAllLayers : 1u << kRayOnly;
      const float reach = r % 5 == 0 ? 3.5f : INFINITY;
      const auto a = ray.world.Raycast(origin, dir, mask, reach);
      const auto b = pair.world.Raycast(origin, dir, mask, reach);
      ASSERT_EQ(a.has_value(), b.has_value()) << "step " << step << " ray " << r;
      if (!a) continue;
      EXPECT_EQ(a->collider, b->collider);
      EXPECT_EQ(a->body, b->body);
      EXPECT_EQ(a->distance, b->distance);
      EXPECT_EQ(a->point, b->point);
      EXPECT_EQ(a->normal, b->normal);
    }
  }
  for (size_t i = 0; i < ray.boxes.size(); ++i) {
    const auto a = ray.world.ColliderBounds(ray.boxes[i]);
    const auto b = pair.world.ColliderBounds(pair.boxes[i]);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
      EXPECT_EQ(a->min, b->min);
      EXPECT_EQ(a->max, b->max);
    }
  }
}

TEST(PhysicsWorld, SameCallsGiveSameContacts) {
  auto run = [] {
    PhysicsWorld world;
    std::vector<BodyId> bodies;
    for (int i = 0; i < 30; ++i) {
      bodies.push_back(world.CreateBody({float(i % 7) * 1.25f - 3.75f, float(i) * 0.7f, -1}, kIdentity));
      world.CreateBox(bodies.back(), Box({1, 0.5f, 0.2f}, i % 2, uint64_t(i)));
    }
    std::vector<std::pair<uint64_t, uint64_t>> log;
    for (int step = 0; step < 50; ++step) {
      for (size_t i = 0; i < bodies.size(); ++i) {
        const glm::vec3 p = world.BodyPosition(bodies[i]);
        world.MovePosition(bodies[i], p + glm::vec3(0, (i % 3 == 0 ? -0.3f : 0.1f), 0));
      }
      for (const ContactPair& c : world.Step()) log.push_back({c.userDataA, c.userDataB});
    }
    return log;
  };
  const auto first = run();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, run());
}

// A body that keeps moving takes a short way in the step for the boxes it holds; every
// kind of change to it or its boxes must still be seen. Each box is looked for with a
// ray through its centre, which must meet it where its own bounds say.
TEST(PhysicsWorld, MovingBodysBoxesFollowEveryChange) {
  constexpr int kRider = 8;  // meets nothing: its boxes ride the body for ray casts
  struct Field {
    PhysicsWorld world;
    BodyId body, other;
    std::vector<ColliderId> boxes;
  };
  using Change = void (*)(Field&);
  const std::pair<const char*, Change> cases[] = {
      {"nothing", [](Field&) {}},
      {"a box resized", [](Field& f) { f.world.SetBox(f.boxes[0], {0.1f, 0, 0}, {1.5f, 0.6f, 0.5f}); }},
      {"a box to the riders' layer", [](Field& f) { f.world.SetLayer(f.boxes[0], kRider); }},
      {"a rider to a meeting layer", [](Field& f) { f.world.SetLayer(f.boxes[1], 0); }},
      {"a box added", [](Field& f) { f.boxes.push_back(f.world.CreateBox(f.body, [] {
                                       BoxDesc d = Box({0.5f, 0.5f, 0.5f});
                                       d.localPosition = {2, 0, 0};
                                       return d;
                                     }())); }},
      {"a box removed", [](Field& f) {
         f.world.DestroyCollider(f.boxes[0]);
         f.boxes.erase(f.boxes.begin());
       }},
      {"a rider moved on the body",
       [](Field& f) { f.world.SetColliderLocalPose(f.boxes[1], {1, -2, 0}, kIdentity, glm::vec3(1)); }},
      {"the body teleported", [](Field& f) { f.world.SetBodyPose(f.body, {3, 5, 0}, kIdentity); }},
      {"the body turned", [](Field& f) { f.world.MoveRotation(f.body, glm::angleAxis(0.5f, glm::vec3(0, 0, 1))); }},
      {"a rider to another body",
       [](Field& f) { f.world.SetColliderBody(f.boxes[2], f.other, {0, 1, 0}, kIdentity, glm::vec3(1)); }},
  };
  for (const auto& [name, change] : cases) {
    Field f;
    for (int l = 0; l < kLayerCount; ++l) f.world.IgnoreLayerCollision(kRider, l);
    f.body = f.world.CreateBody({0, 0, 0}, kIdentity);
    f.other = f.world.CreateBody({10, 0, 0}, kIdentity);
    for (int s = 0; s < 3; ++s) {
      BoxDesc d = Box({1, 0.5f, 0.5f}, s == 0 ? 0 : kRider);
      d.localPosition = {0, -2.0f * float(s), 0};
      f.boxes.push_back(f.world.CreateBox(f.body, d));
    }
    for (int step = 0; step < 14; ++step) {
      if (step == 6) change(f);
      // Small steps within a rider entry's slack and long ones beyond it, across strips.
      const glm::vec3 move = step % 2 ? glm::vec3(0.02f, -0.3f, 0) : glm::vec3(0, -0.01f, 0);
      f.world.MovePosition(f.body, f.world.BodyPosition(f.body) + move);
      f.world.Step();
      for (ColliderId c : f.boxes) {
        const Aabb b = *f.world.ColliderBounds(c);
        const glm::vec3 origin(0.5f * (b.min.x + b.max.x), 0.5f * (b.min.y + b.max.y), -10.0f);
        const auto hit = f.world.Raycast(origin, kForward, 1u << f.world.ColliderLayer(c));
        ASSERT_TRUE(hit.has_value()) << name << ", step " << step;
        EXPECT_EQ(hit->collider, c) << name << ", step " << step;
        EXPECT_EQ(hit->distance, b.min.z - origin.z) << name << ", step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace rr
