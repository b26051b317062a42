#pragma once
// Plays a model's clips through an animator controller: parameters set by name,
// the state machine's transitions taken from them, cross-fades between states,
// and the skin matrices of the resulting pose written to the object's skinned
// mesh renderer each frame. Runs the same with or without a window.
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/render/AnimatorController.h"
#include "engine/render/Mesh.h"

namespace rr {

class SkinnedMeshRenderer;

class Animator : public Component {
 public:
  AnimatorControllerPtr controller;
  ModelPtr model;
  Ref<SkinnedMeshRenderer> renderer;  // the object's own (or a child's) when not set
  float speed = 1;                    // multiplies every state's speed

  // Unknown names are ignored (logged once per name), like a missing editor value.
  void SetBool(const std::string& name, bool value);
  void SetFloat(const std::string& name, float value);
  bool GetBool(const std::string& name) const;
  float GetFloat(const std::string& name) const;

  // The state playing (the one faded to during a cross-fade).
  int currentState() const { return current_; }
  const std::string& currentStateName() const;
  bool inTransition() const { return fadeTime_ > 0; }
  const Pose& pose() const { return pose_; }

  void Start() override;
  void Update() override;
  // One step of the machine: transitions, clip times, the pose and the skin.
  void Advance(float dt);

 private:
  void Bind();
  float* Param(const std::string& name);
  bool Holds(const AnimatorController::Transition& t) const;
  void Enter(int state, float fade);
  float StateSpeed(int state) const;
  void Sample(int state, float time, Pose& out) const;

  std::vector<float> values_;
  std::vector<const AnimationClip*> clips_;  // by state
  std::vector<std::string> warned_;
  bool bound_ = false;
  int current_ = 0;
  int previous_ = -1;
  float time_ = 0;
  float previousTime_ = 0;
  float fadeTime_ = 0;  // length of the running cross-fade (0: none)
  float fadeElapsed_ = 0;
  Pose pose_, from_;
  std::vector<glm::mat4> world_;
};

}  // namespace rr
