#pragma once
// A ladder that releases one ghost follower some time after the player first catches it.
#include <glm/glm.hpp>

#include "engine/core/Routine.h"
#include "ladders/Ladder.h"

namespace rr {

// Editor values (scene data "FollowLadder"); the defaults are the shipped data's.
struct FollowLadderValues {
  float spawnTime = 1.5f;  // seconds between the catch and the follower
  template <class F>
  void Fields(F&& f) {
    f("spawnTime", spawnTime);
  }
};

class FollowLadder : public Ladder, public FollowLadderValues {
 public:
  TemplateRef follower;

  // pos: the player's y at the catch; i: the move log entry current at the catch.
  void SpawnFollower(float pos, int i);
  bool isUsed() const { return used; }

 private:
  Routine SpawnFollowerAux();
  glm::vec3 spawnPos{0};
  float y = 0;
  int startIndex = 0;
  bool used = false;
};

}  // namespace rr
