#pragma once
// The scene: owns every object and component, runs the frame in a fixed order
// and removes objects at the end of the frame.
//
// Frame order (RunFrame):
//   starts → fixed steps (each component's FixedUpdate, then each system's
//   AfterFixedStep, e.g. physics moves bodies and reports contacts; 0..n per
//   frame) → starts → Update → routines resumed → LateUpdate → render callback
//   (camera notifications) → removal of destroyed objects.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Handle.h"
#include "engine/core/Routine.h"
#include "engine/core/Time.h"

namespace rr {

class Input;
class Settings;
class HttpClient;
class Mixer;
class PhysicsSystem;
class Camera;
class Trace;
class RenderContext;

// The engine facilities a scene's components reach. Owned by the platform.
struct Services {
  Application* app = nullptr;
  Input* input = nullptr;
  Settings* settings = nullptr;
  HttpClient* http = nullptr;
  Mixer* mixer = nullptr;
  PhysicsSystem* physics = nullptr;
  Trace* trace = nullptr;  // null unless --trace was given
  RenderContext* render = nullptr;  // textures, render targets, sprite sheets, the device
};

// Built-in per-step hooks for engine subsystems (physics).
class SceneSystem {
 public:
  virtual ~SceneSystem() = default;
  virtual void AfterFixedStep(Scene&) {}
  virtual void BeforeDestroy(GameObject&) {}
};

// A template is cloned into the scene by its build function, which adds
// components and children and sets their editor values.
struct Template {
  std::string name;
  std::function<void(GameObject&)> build;
};
using TemplateRef = std::shared_ptr<const Template>;

class Scene {
 public:
  explicit Scene(Services services = {});
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  Services services;
  Time time;

  // Objects. Inside a BuildScope (or a Clone), creation steps wait for the scope's end.
  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  GameObject* Clone(const Template& t, glm::vec3 position, glm::quat rotation = glm::quat(1, 0, 0, 0),
                    GameObject* parent = nullptr);
  GameObject* Clone(const TemplateRef& t, glm::vec3 position, glm::quat rotation = glm::quat(1, 0, 0, 0),
                    GameObject* parent = nullptr);
  void Destroy(GameObject* object);
  void Destroy(Component* component);

  GameObject* Find(std::string_view name) const;
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
  template <class T>
  T* FindComponent() const;
  const GameObject::ChildList& roots() const { return roots_; }
  size_t objectCount() const { return objects_.size() - objectHoles_; }

  class BuildScope {
   public:
    explicit BuildScope(Scene& s) : scene_(s) { ++scene_.buildDepth_; }
    ~BuildScope() {
      if (--scene_.buildDepth_ == 0) scene_.FlushCreation();
    }

   private:
    Scene& scene_;
  };

  // The camera tagged "MainCamera" that registered last; null without one.
  Camera* mainCamera = nullptr;

  // Frame loop.
  void AddSystem(SceneSystem* system) { systems_.push_back(system); }
  void RunFrame(float deltaTime, const std::function<void()>& render = {});
  // The phases, for platforms that interleave their own work.
  void BeginFrame(float unscaledDeltaTime);
  void RunFixedSteps();
  void RunUpdate();
  void RunRoutines();
  void RunLateUpdate();
  void EndFrame();
  void SendApplicationPause(bool paused);
  void SendApplicationQuit();
  // Calls fn for every started, enabled component on an active object.
  void ForEachLiveComponent(const std::function<void(Component&)>& fn);
  // A creation-ordered list of the components of the concrete classes followed
  // (ComponentTypeId), kept as they come and go, so the renderer walks its few
  // hundred drawables rather than every component. Following a class lists the
  // components already there; following it again costs a look-up.
  void Follow(uint32_t componentTypeId);
  // Calls fn for every followed component that is awake, enabled and on an active object.
  template <class Fn>
  void ForEachLiveFollowed(Fn&& fn);

  // Routines (used through Component::StartRoutine).
  void StartRoutine(Component& owner, std::string name, Routine routine);
  void StopRoutines(Component& owner, std::string_view name);  // empty name: all
  bool IsRoutineRunning(const Component& owner, std::string_view name) const;
  size_t routineCount() const { return routines_.size(); }

  // Internal bookkeeping called by GameObject/Component.
  void OnComponentAttached(Component& c);
  void NotifyActiveChanged(GameObject& object);
  void NotifyEnabledChanged(Component& c);

 private:
  enum List { kAll, kFixed, kUpdate, kLate, kLists };  // the component lists
  struct RunningRoutine {
    Component* owner;
    SlotTable::Id ownerId;
    std::string name;
    Routine::Handle handle;
    int readyFrame = 0;
    double deadline = 0;
    bool dead = false;
  };
  GameObject* NewObject(std::string_view name, GameObject* parent);
  void FlushCreation();
  void FlushDestroy();
  void RunStarts();
  void Resume(RunningRoutine& r);
  void ArmWait(RunningRoutine& r);
  void DestroyNow(GameObject* object);
  void MarkDestroy(GameObject* object);
  void CollectDestroy(GameObject* object, std::vector<GameObject*>& out);
  void UpdateEnabledState(Component& c);
  bool Live(const Component& c) const;
  // Runs one step over its list; drops the components that turned out not to have it.
  template <void (Component::*Step)(), bool Component::*None>
  void RunStep(List list);

  SlotTable slots_;
  mutable ComponentCasts casts_;
  // Creation order. Removals leave holes (null; hole_ in the component lists), closed up once they are an
  // eighth of the list, so that a removal does not walk every list.
  std::vector<std::unique_ptr<GameObject>> objects_;
  size_t objectHoles_ = 0;
  GameObject::ChildList roots_;
  // Every component in creation order, and the step lists: the started ones of
  // those, less the components known to leave a step to the base (which does
  // nothing). Holes as in objects_.
  struct ComponentList {
    std::vector<Component*> items;
    size_t holes = 0;
  };
  ComponentList lists_[kLists];
  std::vector<uint8_t> followedTypes_;  // by ComponentTypeId: 1 when followed
  std::vector<Component*> followed_;    // creation order
  // By followed_'s places: 0 when the component was not live at its last change of
  // state, so the walk skips hidden screens' renderers without reading them. Only
  // UpdateEnabledState makes a component live, and it sets this first; a stale 1 is
  // caught by the walk's own test.
  std::vector<uint8_t> followedLive_;
  void AddFollowed(Component& c);
  bool Followed(const Component& c) const {
    return c.typeId_ < followedTypes_.size() && followedTypes_[c.typeId_];
  }
  // What a hole holds: never started, never awoken, being removed, so every walk
  // of a list passes it by with the checks it makes anyway.
  Component hole_;
  void Unlist(Component& c, List list);
  void CloseHoles(List list, bool now = false);  // once they are an eighth of it, or now
  // A starting component joins the lists of the steps its class has.
  void ListSteps(Component& c);
  void CloseObjectHoles();
  std::vector<Component*> pendingCreation_;
  std::vector<Component*> pendingStart_;
  size_t startsSeen_ = 0;  // the first of pendingStart_ found waiting at the last look
  std::vector<GameObject*> pendingDestroy_;
  std::vector<Component*> pendingComponentDestroy_;
  std::vector<std::vector<Component*>> creationBatches_;  // FlushCreation's, one per depth
  size_t creationDepth_ = 0;
  // Shells of removed objects, emptied, for NewObject to take again.
  static constexpr size_t kMaxSpareObjects = 4096;
  static constexpr size_t kBatchRoom = 1024;
  static constexpr size_t kListRoom = 4096;
  static constexpr size_t kCreationDepths = 4;  // a clone's creation cloning more, and so on
  std::vector<std::unique_ptr<GameObject>> spare_;
  std::vector<GameObject*> destroyRoots_;  // FlushDestroy's scratch
  std::vector<GameObject*> deadObjects_;
  std::vector<Component*> deadComponents_;
  std::vector<RunningRoutine> routines_;
  std::vector<SceneSystem*> systems_;
  int buildDepth_ = 0;
  double fixedAccumulator_ = 0;
  bool componentsDirty_ = false;
  bool activityChanged_ = false;  // something was enabled or activated: waiting ones may be ready
  friend class GameObject;
  friend class Component;
};

template <class Fn>
void Scene::ForEachLiveFollowed(Fn&& fn) {
  // Drawables are scattered and, between frames, mostly out of the cache: each is
  // asked for well before its turn, the component first, its object (where the
  // transform is) once the component's pointer to it has arrived.
  constexpr size_t kAhead = 8;
  const size_t n = followed_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n && followedLive_[i + 2 * kAhead]) {
      const char* c = reinterpret_cast<const char*>(followed_[i + 2 * kAhead]);
      __builtin_prefetch(c);
      __builtin_prefetch(c + 64);
      __builtin_prefetch(c + 128);
    }
    if (i + kAhead < n && followedLive_[i + kAhead]) {
      const char* o = reinterpret_cast<const char*>(followed_[i + kAhead]->gameObject_);
      for (size_t line = 0; line < sizeof(GameObject); line += 64) __builtin_prefetch(o + line);
    }
    if (!followedLive_[i]) continue;
    Component* c = followed_[i];
    if (c->awoken_ && Live(*c)) fn(*c);
  }
}

template <class T>
T* Scene::FindComponent() const {
  for (Component* c : lists_[kAll].items) {
    if (c->destroyPending_) continue;
    if (T* t = casts_.Cast<T>(c)) return t;
  }
  return nullptr;
}

}  // namespace rr
