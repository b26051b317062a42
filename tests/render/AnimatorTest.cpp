// The animation state machine: transitions from parameters, cross-fades, and
// the errors a hand-written controller file can have.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Animator.h"
#include "engine/render/SkinnedMeshRenderer.h"

namespace rr {
namespace {

// One joint; "rest" holds it upright, "turn" holds it a quarter turn about z.
ModelPtr OneJoint() {
  auto m = std::make_shared<Model>();
  m->mesh = std::make_shared<Mesh>();
  // The sole joint sits at index 0, the index that the channel in each clip and the pose()[0]
  // reads in the test refer to.
  m->skeleton.joints.push_back({"root", -1, {}, glm::mat4(1)});
  auto hold = [](const char* name, glm::quat q) {
    AnimationClip c;
    c.name = name;
    c.duration = 1;
    // Both keys, at 0 s and 1 s, carry the same rotation, so the pose does not depend on how far a
    // clip has played. Key values are ordered x, y, z, w, whereas the glm::quat constructor used
    // below takes w first.
    c.channels.push_back({0, AnimationClip::Path::Rotation, false, {0, 1}, {{q.x, q.y, q.z, q.w}, {q.x, q.y, q.z, q.w}}});
    return c;
  };
  m->clips.push_back(hold("rest", glm::quat(1, 0, 0, 0)));
  m->clips.push_back(hold("turn", glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1))));
  return m;
}

// Only Rest to Climb takes time; the other transitions have duration 0. Jump needs both of its
// conditions, so leanSpeed, which Climb also names as its speed parameter, can block it at 0.5 or
// less.
const char* kMachine = R"({
  "parameters": { "isMoving": false, "isJumping": false, "leanSpeed": 1.0 },
  "defaultState": "Rest",
  "states": [
    { "name": "Rest", "clip": "rest" },
    { "name": "Climb", "clip": "turn", "speedParameter": "leanSpeed" },
    { "name": "Jump", "clip": "rest", "loop": false }
  ],
  "transitions": [
    { "from": "Rest", "to": "Climb", "duration": 0.2, "conditions": [ { "param": "isMoving", "equals": true } ] },
    { "from": "Climb", "to": "Rest", "duration": 0, "conditions": [ { "param": "isMoving", "equals": false } ] },
    { "from": "Any", "to": "Jump", "duration": 0, "conditions": [ { "param": "isJumping", "equals": true },
                                                                 { "param": "leanSpeed", "greater": 0.5 } ] },
    { "from": "Jump", "to": "Rest", "duration": 0, "conditions": [ { "param": "isJumping", "equals": false } ] }
  ]
})";

TEST(Animator, ParametersDriveTransitionsAndCrossFadesBlend) {
  Scene scene;
  GameObject* o = scene.CreateObject("Climber");
  auto* skin = o->AddComponent<SkinnedMeshRenderer>();
  auto* anim = o->AddComponent<Animator>();
  AnimatorControllerResult parsed = ParseAnimatorController(kMachine);
  ASSERT_TRUE(parsed) << parsed.error;
  anim->controller = parsed.controller;
  anim->model = OneJoint();
  anim->renderer = skin;
  // A zero step enters the default state before any parameter changes; isMoving starts false, so
  // Rest holds.
  anim->Advance(0);
  EXPECT_EQ(anim->currentStateName(), "Rest");

  anim->SetBool("isMoving", true);
  // 0.1 / 0.2 gives a weight of one half between 0 and 90 degrees, hence 45. The state name
  // already reports the target while the fade runs.
  anim->Advance(0.1f);  // halfway through the 0.2 s fade
  EXPECT_EQ(anim->currentStateName(), "Climb");
  EXPECT_TRUE(anim->inTransition());
  EXPECT_NEAR(glm::degrees(glm::angle(anim->pose()[0].r)), 45.0f, 0.5f);
  ASSERT_EQ(skin->skin.size(), 1u);
  // The steps now add up to the full 0.2 s, which ends the fade and leaves the turn clip alone at
  // 90 degrees.
  anim->Advance(0.1f);
  EXPECT_FALSE(anim->inTransition());
  EXPECT_NEAR(glm::degrees(glm::angle(anim->pose()[0].r)), 90.0f, 0.5f);

  // Rows build on each other: parameters and state carry over, starting in Climb with isMoving
  // true and leanSpeed 1. Reordering them changes the expected states.
  struct Step {
    const char* param;
    float value;
    const char* state;
  };
  const Step steps[] = {
      {"isJumping", 1, "Jump"},   // from any state
      {"isMoving", 0, "Jump"},    // Climb's own way out is not Jump's
      {"isJumping", 0, "Rest"},
      {"leanSpeed", 0.2f, "Rest"},
      {"isJumping", 1, "Rest"},   // the float condition fails
      {"leanSpeed", 2, "Jump"},
  };
  for (const Step& s : steps) {
    // Booleans are set through SetFloat as well, with 1 for true and 0 for false, so one table can
    // drive both kinds.
    anim->SetFloat(s.param, s.value);
    anim->Advance(0.05f);
    EXPECT_EQ(anim->currentStateName(), s.state) << s.param << " := " << s.value;
  }
  EXPECT_EQ(anim->GetFloat("leanSpeed"), 2);
  anim->SetBool("noSuchParameter", true);  // ignored, logged
}

TEST(AnimatorController, HandWrittenMistakesAreNamed) {
  struct Case {
    const char* json;
    // A fragment the error must contain, such as the offending name or its path in the file; the
    // rest of the wording is free to change.
    const char* says;
  };
  const Case cases[] = {
      {"[1, 2]", "not a JSON object"},
      {R"({"parameters": {}, "states": []})", "states"},
      {R"({"parameters": {}, "states": [{"name": "A", "clip": "a"}], "defaultState": "B"})", "defaultState"},
      {R"({"parameters": {"x": "yes"}, "states": [{"name": "A", "clip": "a"}]})", "\"x\""},
      {R"({"parameters": {}, "states": [{"name": "A", "clip": "a"}],
           "transitions": [{"from": "A", "to": "C"}]})", "transitions[0].to"},
      {R"({"parameters": {"f": 1.0}, "states": [{"name": "A", "clip": "a"}],
           "transitions": [{"from": "Any", "to": "A", "conditions": [{"param": "f", "equals": true}]}]})", "\"f\""},
      {R"({"parameters": {}, "states": [{"name": "A", "clip": "a"}],
           "transitions": [{"from": "Any", "to": "A", "conditions": [{"param": "g", "equals": true}]}]})", "\"g\""},
  };
  for (const Case& c : cases) {
    AnimatorControllerResult r = ParseAnimatorController(c.json);
    EXPECT_FALSE(r) << c.json;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace rr
