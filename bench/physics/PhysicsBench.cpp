// One physics step of a busy field: seven columns of moving ladders with their
// segments and end sensors, the character and a few coins, plus the ladder rays.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/physics/Physics.h"

namespace {

constexpr int kColumns = 7;
constexpr int kLaddersPerColumn = 6;
constexpr int kSegments = 10;
constexpr int kLadderLayer = 8;
constexpr int kEndLayer = 10;
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

struct Field {
  rr::PhysicsWorld world;
  std::vector<rr::BodyId> ladders;
  std::vector<float> speeds;
  std::vector<rr::BodyId> movers;  // character and coins
  rr::LayerMask ladderMask = 0;
  size_t colliders = 0;

  Field() {
    world.SetLayerName(kLadderLayer, "Ladder");
    ladderMask = world.GetMask({"Ladder"});
    // Ladders in a column move at different speeds and can run into each other; ignoring this pair
    // keeps their end sensors from reporting one another.
    world.IgnoreLayerCollision(kEndLayer, kEndLayer);
    for (int c = 0; c < kColumns; ++c) {
      for (int l = 0; l < kLaddersPerColumn; ++l) {
        const float x = 1.25f * float(c) - 3.75f;
        // The body sits at the top segment's centre. Ten segments of 0.5 make a ladder 5 long, so
        // a spacing of 5.5 leaves a gap of 0.5 at the start; the last term staggers the columns.
        const float y = -8.0f + float(l) * 5.5f + 0.3f * float(c);
        const rr::BodyId root = world.CreateBody({x, y, -1.0f}, kIdentity);
        for (int s = 0; s < kSegments; ++s) {
          rr::BoxDesc seg;
          seg.size = {1.0f, 0.5f, 0.2f};
          seg.localPosition = {0.0f, -0.5f * float(s), 0.0f};
          seg.layer = kLadderLayer;
          world.CreateBox(root, seg);
        }
        rr::BoxDesc end;  // sensors on both ends that let ladders meet end to end
        end.size = {0.5f, 0.3f, 0.2f};
        end.layer = kEndLayer;
        end.isTrigger = true;
        end.localPosition = {0.0f, 0.25f, 0.0f};
        world.CreateBox(root, end);
        // Centred on the lower edge: the last segment's centre is at -4.5 and its bottom at -4.75,
        // which is what this gives for ten segments.
        end.localPosition = {0.0f, -0.5f * kSegments + 0.25f, 0.0f};
        world.CreateBox(root, end);
        ladders.push_back(root);
        speeds.push_back(0.5f + 0.25f * float((c + l) % 4));
      }
    }
    // Columns repeat after seven, so the eighth body shares the first one's column, 7 higher. Only
    // body 0 is solid; the others are triggers.
    for (int i = 0; i < 8; ++i) {  // the character and seven coins
      const rr::BodyId body = world.CreateBody({1.25f * float(i % kColumns) - 3.75f, float(i) - 3.0f, -1.1f}, kIdentity);
      rr::BoxDesc box;
      box.size = {0.5f, 0.5f, 0.5f};
      box.isTrigger = i > 0;
      world.CreateBox(body, box);
      movers.push_back(body);
    }
    // 42 ladders of 12 boxes and 8 movers make 512 boxes.
    colliders = world.ColliderCount();
  }

  void Step(float dt) {
    for (size_t i = 0; i < ladders.size(); ++i) {
      glm::vec3 p = world.BodyPosition(ladders[i]);
      p.y -= speeds[i] * dt;
      // 33 is six ladders times their spacing of 5.5, so a ladder at -14.1 comes back at 18.9,
      // above the rest of its column's starting places.
      if (p.y < -14.0f) p.y += 33.0f;  // wrap to the top, as a newly spawned ladder would
      world.MovePosition(ladders[i], p);
    }
    for (rr::BodyId body : movers) {
      glm::vec3 p = world.BodyPosition(body);
      p.y += 0.9f * dt;
      if (p.y > 12.0f) p.y -= 24.0f;
      world.MovePosition(body, p);
    }
    // Rays start about 0.11 in front of the segments' near face, which lies at z -1.1, and point
    // into it. Their heights run from -6 to 5.4, cycling through the columns.
    for (int r = 0; r < 20; ++r) {
      const glm::vec3 origin(1.25f * float(r % kColumns) - 3.75f, -6.0f + 0.6f * float(r), -1.210115f);
      benchmark::DoNotOptimize(world.Raycast(origin, {0.0f, 0.0f, 1.0f}, ladderMask));
    }
    benchmark::DoNotOptimize(world.Step().size());
  }
};

void BM_PhysicsStep(benchmark::State& state) {
  Field field;
  // Two seconds of steps, kept out of the timing.
  for (int i = 0; i < 120; ++i) field.Step(1.0f / 60.0f);  // settle into steady state
  size_t contacts = 0;
  for (auto _ : state) {
    field.Step(1.0f / 60.0f);
    contacts += field.world.NewContacts().size();
  }
  state.counters["colliders"] = double(field.colliders);
  state.counters["moves"] = double(field.ladders.size() + field.movers.size());
  state.counters["contacts/step"] = benchmark::Counter(double(contacts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

void BM_Raycast(benchmark::State& state) {
  Field field;
  field.Step(1.0f / 60.0f);
  int r = 0;
  for (auto _ : state) {
    // Column and height cycle with periods 7 and 20, so 140 different rays are cast before one
    // repeats.
    const glm::vec3 origin(1.25f * float(r % kColumns) - 3.75f, -6.0f + 0.6f * float(r % 20), -1.210115f);
    benchmark::DoNotOptimize(field.world.Raycast(origin, {0.0f, 0.0f, 1.0f}, field.ladderMask));
    ++r;
  }
}
BENCHMARK(BM_Raycast);

}  // namespace

BENCHMARK_MAIN();
