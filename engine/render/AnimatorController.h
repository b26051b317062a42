#pragma once
// An animation state machine as data, read from a JSON asset: named parameters
// (booleans and floats), states that each play one clip, and transitions with
// conditions and a cross-fade time. The Animator runs it.
//
//   { "parameters": { "isMoving": false, "leanSpeed": 1.0 },
//     "defaultState": "Rest",
//     "states": [ { "name": "Climb", "clip": "climb", "loop": true, "speed": 1, "speedParameter": "leanSpeed" } ],
//     "transitions": [ { "from": "Any", "to": "Climb", "duration": 0.1,
//                        "conditions": [ { "param": "isMoving", "equals": true },
//                                        { "param": "leanSpeed", "greater": 0.5 } ] } ] }
//
// Transitions are tried in file order, those leaving the current state before
// those from "Any"; the first whose conditions all hold is taken. A transition
// from "Any" never re-enters the state already playing.
#include <memory>
#include <string>
#include <vector>

namespace rr {

struct AnimatorController {
  struct Parameter {
    std::string name;
    bool isFloat = false;
    float value = 0;  // a boolean is 0 or 1
  };
  struct State {
    std::string name;
    std::string clip;
    bool loop = true;
    float speed = 1;
    int speedParameter = -1;  // multiplies speed when set
  };
  struct Condition {
    enum class Op { Equals, Greater, Less };
    int parameter = 0;
    Op op = Op::Equals;
    float value = 0;
  };
  struct Transition {
    int from = -1;  // -1: any state
    int to = 0;
    float duration = 0.1f;  // cross-fade, seconds
    // The state must have played this fraction of its clip first (0: at once).
    float exitTime = 0;
    std::vector<Condition> conditions;
  };

  std::vector<Parameter> parameters;
  std::vector<State> states;
  std::vector<Transition> transitions;
  int defaultState = 0;

  int FindParameter(const std::string& name) const;
  int FindState(const std::string& name) const;
};
using AnimatorControllerPtr = std::shared_ptr<const AnimatorController>;

struct AnimatorControllerResult {
  AnimatorControllerPtr controller;
  std::string error;  // names the field at fault
  explicit operator bool() const { return controller != nullptr; }
};

AnimatorControllerResult ParseAnimatorController(const std::string& json);
AnimatorControllerResult LoadAnimatorController(const std::string& path);

}  // namespace rr
