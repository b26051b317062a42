/*
 * Plays a controller's states on a skinned model: parameters set by the game decide which
 * transition is taken, and the resulting pose becomes the renderer's skin matrices. Each update
 * picks a transition, moves the clocks of the current and the fading state, samples their clips
 * and blends them. Parameter values and clips are kept in arrays that share the controller's
 * indices, so binding must come before anything that reads them. Without a model the states still
 * advance, but nothing is posed.
 */
#include "engine/render/Animator.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/SkinnedMeshRenderer.h"

namespace rr {

namespace {
const std::string kNone;
}

// Runs once, and only when a controller is set, so one assigned late still binds at the next call.
// The controller's parameters and states must not grow afterwards, as the arrays here would be too
// short.
void Animator::Bind() {
  if (bound_ || !controller) return;
  bound_ = true;
  values_.clear();
  for (const auto& p : controller->parameters) values_.push_back(p.value);
  clips_.clear();
  for (const auto& s : controller->states) {
    const AnimationClip* c = model ? model->FindClip(s.clip) : nullptr;
    if (!c && model) Log::Warning(Str("Animator: the model has no clip '", s.clip, "' for state ", s.name));
    // A missing clip is stored as null to keep clips_ in step with the states.
    clips_.push_back(c);
  }
  current_ = std::clamp(controller->defaultState, 0, static_cast<int>(controller->states.size()) - 1);
  if (model) RestPose(model->skeleton, pose_);
}

// Gives the live slot to write to, or null for an unknown name, which is logged once per name
// rather than every frame.
float* Animator::Param(const std::string& name) {
  Bind();
  if (controller) {
    const int i = controller->FindParameter(name);
    if (i >= 0) return &values_[static_cast<size_t>(i)];
  }
  if (std::find(warned_.begin(), warned_.end(), name) == warned_.end()) {
    warned_.push_back(name);
    Log::Warning(Str("Animator on ", gameObject().name, ": no parameter '", name, "'"));
  }
  return nullptr;
}

void Animator::SetBool(const std::string& name, bool value) {
  if (float* v = Param(name)) *v = value ? 1.0f : 0.0f;
}

void Animator::SetFloat(const std::string& name, float value) {
  if (float* v = Param(name)) *v = value;
}

bool Animator::GetBool(const std::string& name) const { return GetFloat(name) != 0; }

float Animator::GetFloat(const std::string& name) const {
  // Being const, this cannot bind, so until then it answers with the controller's default. Unknown
  // names read as 0 without a warning.
  if (!controller || !bound_) {
    const int i = controller ? controller->FindParameter(name) : -1;
    return i >= 0 ? controller->parameters[static_cast<size_t>(i)].value : 0.0f;
  }
  const int i = controller->FindParameter(name);
  return i >= 0 ? values_[static_cast<size_t>(i)] : 0.0f;
}

const std::string& Animator::currentStateName() const {
  if (!controller || controller->states.empty()) return kNone;
  return controller->states[static_cast<size_t>(current_)].name;
}

void Animator::Start() {
  Bind();
  if (!renderer) renderer = gameObject().GetComponentInChildren<SkinnedMeshRenderer>();
  // A zero step sets the first pose without moving time, though it may already take a transition.
  Advance(0);
}

void Animator::Update() { Advance(scene().time.deltaTime); }

bool Animator::Holds(const AnimatorController::Transition& t) const {
  if (t.exitTime > 0) {
    const AnimationClip* c = clips_[static_cast<size_t>(current_)];
    // exitTime counts in clip lengths: 0.5 on a 2 second clip holds from 1 second on. A missing or
    // empty clip counts as 1 second.
    const float length = c && c->duration > 0 ? c->duration : 1.0f;
    if (time_ < t.exitTime * length) return false;
  }
  for (const auto& k : t.conditions) {
    const float v = values_[static_cast<size_t>(k.parameter)];
    switch (k.op) {
      case AnimatorController::Condition::Op::Equals:
        // Equals compares truth, not numbers: 0.5 equals 1 here.
        if ((v != 0) != (k.value != 0)) return false;
        break;
      case AnimatorController::Condition::Op::Greater:
        if (!(v > k.value)) return false;
        break;
      case AnimatorController::Condition::Op::Less:
        if (!(v < k.value)) return false;
        break;
    }
  }
  return true;
}

void Animator::Enter(int state, float fade) {
  previous_ = current_;
  previousTime_ = time_;
  current_ = state;
  time_ = 0;
  fadeTime_ = fade;
  fadeElapsed_ = 0;
}

float Animator::StateSpeed(int state) const {
  const auto& s = controller->states[static_cast<size_t>(state)];
  float v = s.speed * speed;
  if (s.speedParameter >= 0) v *= values_[static_cast<size_t>(s.speedParameter)];
  return v;
}

void Animator::Sample(int state, float time, Pose& out) const {
  // Starting from the rest pose means a state without a clip still gives a whole pose.
  RestPose(model->skeleton, out);
  if (const AnimationClip* c = clips_[static_cast<size_t>(state)])
    SampleClip(*c, time, controller->states[static_cast<size_t>(state)].loop, out);
}

void Animator::Advance(float dt) {
  Bind();
  if (!controller) return;
  // A cross-fade runs to its end before the next transition is looked at, so a
  // parameter that flickers for one frame cannot stutter the pose.
  if (fadeTime_ <= 0) {
    const AnimatorController::Transition* taken = nullptr;
    for (const auto& t : controller->transitions)
      if (t.from == current_ && Holds(t)) {
        taken = &t;
        break;
      }
    // Transitions from any state (negative `from`) come second and may not re-enter the current
    // state, which would restart it every frame while the condition holds.
    if (!taken)
      for (const auto& t : controller->transitions)
        if (t.from < 0 && t.to != current_ && Holds(t)) {
          taken = &t;
          break;
        }
    if (taken) Enter(taken->to, taken->duration);
  }
  time_ += dt * StateSpeed(current_);
  if (fadeTime_ > 0) {
    previousTime_ += dt * StateSpeed(previous_);
    fadeElapsed_ += dt;
    // The frame that completes the fade shows the new state alone. With a 0.2 second fade and 0.05
    // second steps, the first blend weight is 0.25.
    if (fadeElapsed_ >= fadeTime_) fadeTime_ = 0;
  }
  if (!model) return;
  Sample(current_, time_, pose_);
  if (fadeTime_ > 0 && previous_ >= 0) {
    Sample(previous_, previousTime_, from_);
    BlendPoses(from_, pose_, std::clamp(fadeElapsed_ / fadeTime_, 0.0f, 1.0f), pose_);
  }
  if (SkinnedMeshRenderer* r = renderer.Get()) SkinMatrices(model->skeleton, pose_, world_, r->skin);
}

}  // namespace rr
