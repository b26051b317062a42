#pragma once
// The base of every component. The engine calls the virtual steps in the frame
// order written down in Scene.h; components talk through public fields, direct
// calls, and a few operations invoked by name.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/core/BlockPool.h"
#include "engine/core/Handle.h"
#include "engine/core/Routine.h"

namespace rr {

class GameObject;
class Transform;
class Scene;
class RenderTexture;
class Collider;

struct Contact {
  GameObject* other = nullptr;          // the other body's object, or the other collider's when it has no body
  GameObject* otherCollider = nullptr;  // the object carrying the other collider
  bool trigger = false;                 // either collider is a trigger
};

// A small number for each component class, handed out on first use, so that
// "is this component a T" can be looked up instead of asked of the RTTI.
uint32_t NewComponentTypeId();
template <class T>
uint32_t ComponentTypeId() {
  static const uint32_t id = NewComponentTypeId();
  return id;
}

class Component : public SceneEntity {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;
  // Components live in the block lists (BlockPool.h): a warm game's spawns reuse
  // what its removals freed. The size is the concrete class's (virtual destructor).
  static void* operator new(std::size_t size) { return TakeBlock(size); }
  static void operator delete(void* p, std::size_t size) noexcept { GiveBlock(p, size); }

  GameObject& gameObject() const { return *gameObject_; }
  // Inline (GameObject.h): components ask for these many times a frame.
  Transform& transform() const;
  Scene& scene() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  // Removed at the end of the frame.
  bool destroyPending() const { return destroyPending_; }

  // Creation: runs before the Clone call (or the scene build) returns.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  // Before the object's first fixed or per-frame step.
  virtual void Start() {}
  // The base steps do nothing but tell the scene to stop calling them, so a
  // component pays only for the steps it overrides. Overrides never call them.
  virtual void FixedUpdate() { noFixedUpdate_ = true; }
  virtual void Update() { noUpdate_ = true; }
  virtual void LateUpdate() { noLateUpdate_ = true; }
  // A collider of this object (or of the body this object carries) began to overlap another.
  virtual void OnContact(const Contact&) {}
  // Camera notifications, on components of a camera's object.
  virtual void OnPreRender() {}
  virtual void OnRenderImage(RenderTexture* /*source*/, RenderTexture* /*destination*/) {}
  virtual bool HandlesRenderImage() const { return false; }
  virtual void OnPostRender() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}
  virtual void OnDestroy() {}

  // Stepped routines. The first step runs inside this call.
  void StartRoutine(std::string name, Routine routine);
  void StopRoutine(std::string_view name);
  void StopAllRoutines();
  bool IsRoutineRunning(std::string_view name) const;

  // Removes this component (only) at the end of the frame.
  void DestroySelf();

  // Operations that can be invoked by name on the object.
  using Handler = std::variant<std::function<void()>, std::function<void(int)>, std::function<void(float)>,
                               std::function<void(const std::string&)>>;
  struct NamedHandler {
    std::string name;
    Handler fn;
  };
  const std::vector<NamedHandler>& handlers() const { return handlers_; }

 protected:
  template <class T>
  void AddHandler(std::string name, void (T::*m)()) {
    T* self = static_cast<T*>(this);
    handlers_.push_back({std::move(name), std::function<void()>([self, m] { (self->*m)(); })});
  }
  template <class T>
  void AddHandler(std::string name, void (T::*m)(int)) {
    T* self = static_cast<T*>(this);
    handlers_.push_back({std::move(name), std::function<void(int)>([self, m](int v) { (self->*m)(v); })});
  }
  template <class T>
  void AddHandler(std::string name, void (T::*m)(float)) {
    T* self = static_cast<T*>(this);
    handlers_.push_back({std::move(name), std::function<void(float)>([self, m](float v) { (self->*m)(v); })});
  }
  template <class T>
  void AddHandler(std::string name, void (T::*m)(const std::string&)) {
    T* self = static_cast<T*>(this);
    handlers_.push_back(
        {std::move(name), std::function<void(const std::string&)>([self, m](const std::string& v) { (self->*m)(v); })});
  }

 private:
  friend class GameObject;
  friend class Scene;
  friend class ComponentCasts;
  GameObject* gameObject_ = nullptr;
  uint32_t typeId_ = 0;  // the concrete class's (set by AddComponent); 0: unknown
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyPending_ = false;
  bool destroyed_ = false;        // OnDestroy has run
  bool enabledNotified_ = false;  // OnEnable has run without a matching OnDisable
  bool noFixedUpdate_ = false;    // the base step ran: the scene drops it from that step's list
  bool noUpdate_ = false;
  bool noLateUpdate_ = false;
  static constexpr uint32_t kUnlisted = UINT32_MAX;
  uint32_t listedAt_[4] = {kUnlisted, kUnlisted, kUnlisted, kUnlisted};  // its place in the scene's lists
  uint32_t followedAt_ = kUnlisted;  // its place in the scene's followed list
  std::vector<NamedHandler> handlers_;
};

// Answers "is this component a T" by its concrete class: the RTTI is asked once
// per pair of classes, then the answer is read from a table. One per scene, so
// scenes on other threads (the score server's replays) never share it.
class ComponentCasts {
 public:
  ComponentCasts() : flat_(kFlat * kFlat, kUnknown) {}
  template <class T>
  T* Cast(Component* c) {
    return Cast<T>(c, ComponentTypeId<T>());
  }
  // The same, given ComponentTypeId<T>().
  template <class T>
  T* Cast(Component* c, uint32_t target) {
    static_assert(std::is_base_of_v<Component, T>, "components only");
    if (c->typeId_ == 0) return dynamic_cast<T*>(c);
    const uint8_t known = Known(target, c->typeId_);
    if (known != kUnknown) return known == kIs ? static_cast<T*>(c) : nullptr;
    T* t = dynamic_cast<T*>(c);
    Learn(target, c->typeId_, t != nullptr);
    return t;
  }

 private:
  static constexpr uint8_t kUnknown = 0, kIsNot = 1, kIs = 2;
  // The game's classes all fit the flat table, made whole up front, so that the
  // first look-up of a pair in a warm game allocates nothing.
  static constexpr uint32_t kFlat = 256;
  uint8_t Known(uint32_t target, uint32_t type) const {
    if (target < kFlat && type < kFlat) return flat_[target * kFlat + type];
    if (target >= known_.size()) return kUnknown;
    const std::vector<uint8_t>& row = known_[target];
    return type < row.size() ? row[type] : kUnknown;
  }
  void Learn(uint32_t target, uint32_t type, bool is);
  std::vector<uint8_t> flat_;                // [target class * kFlat + concrete class]
  std::vector<std::vector<uint8_t>> known_;  // the same for the classes beyond
};

}  // namespace rr
