#include "engine/core/Scene.h"

#include <algorithm>
#include <utility>

#include "engine/core/Application.h"
#include "engine/core/Log.h"

namespace rr {

Scene::Scene(Services s) : services(s) {
  hole_.destroyPending_ = true;
  // Room a growing game's removal batches reach, so that growing them is no warm frame's work.
  spare_.reserve(kMaxSpareObjects);
  for (auto* list : {&pendingDestroy_, &destroyRoots_, &deadObjects_}) list->reserve(kBatchRoom);
  for (auto* list : {&pendingComponentDestroy_, &deadComponents_, &pendingCreation_, &pendingStart_})
    list->reserve(kBatchRoom);
  // The same for the lists a growing game fills: a long run peaks at ~1,000 objects
  // and ~1,500 components, of which a few hundred take a step.
  objects_.reserve(kListRoom);
  lists_[kAll].items.reserve(kListRoom);
  followed_.reserve(kListRoom);
  for (int k = kAll + 1; k < kLists; ++k) lists_[k].items.reserve(kListRoom / 4);
  creationBatches_.resize(kCreationDepths);
  for (auto& batch : creationBatches_) batch.reserve(kBatchRoom);
  routines_.reserve(64);
}

Scene::~Scene() {
  for (auto& r : routines_) {
    if (r.handle) r.handle.destroy();
  }
  routines_.clear();
  // Single instances forget themselves in OnDestroy; a scene torn down whole must
  // let them, or the next scene in the process finds them dangling. Only OnDestroy:
  // the engine systems (physics) may already be gone.
  for (Component* c : lists_[kAll].items) {
    if (c->awoken_ && !c->destroyed_) {
      c->destroyed_ = true;
      c->OnDestroy();
    }
  }
  // Children before parents is not needed: components only hold weak references.
  for (ComponentList& l : lists_) l.items.clear();
  objects_.clear();
}

GameObject* Scene::CreateObject(std::string name, GameObject* parent) { return NewObject(name, parent); }

GameObject* Scene::NewObject(std::string_view name, GameObject* parent) {
  // A removed object's shell is taken again when there is one: its lists and name
  // keep their room, so spawning in a warm game allocates less.
  std::unique_ptr<GameObject> object;
  if (!spare_.empty()) {
    object = std::move(spare_.back());
    spare_.pop_back();
    object->Reset(name);
  } else {
    object = std::make_unique<GameObject>(*this, std::string(name));
  }
  GameObject* raw = object.get();
  raw->table_ = &slots_;
  raw->slot_ = slots_.Allocate();
  raw->listedAt_ = static_cast<uint32_t>(objects_.size());
  objects_.push_back(std::move(object));
  if (parent) {
    raw->parent_ = parent;
    raw->activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(raw);
    parent->TreeChanged();
  } else {
    roots_.push_back(raw);
  }
  return raw;
}

GameObject* Scene::Clone(const Template& t, glm::vec3 position, glm::quat rotation, GameObject* parent) {
  BuildScope scope(*this);
  GameObject* object = NewObject(t.name, parent);
  object->transform().SetPosition(position);
  object->transform().SetRotation(rotation);
  if (t.build) t.build(*object);
  return object;
}

GameObject* Scene::Clone(const TemplateRef& t, glm::vec3 position, glm::quat rotation, GameObject* parent) {
  if (!t) {
    Log::Error("Clone of a missing template");
    return nullptr;
  }
  return Clone(*t, position, rotation, parent);
}

void Scene::OnComponentAttached(Component& c) {
  c.table_ = &slots_;
  c.slot_ = slots_.Allocate();
  // The step lists take it when it starts (ListSteps).
  c.listedAt_[kAll] = static_cast<uint32_t>(lists_[kAll].items.size());
  lists_[kAll].items.push_back(&c);
  if (Followed(c)) AddFollowed(c);
  pendingCreation_.push_back(&c);
  if (buildDepth_ == 0) FlushCreation();
}

void Scene::FlushCreation() {
  // Creation steps may clone more objects; those run in their own nested flush,
  // each depth with a batch list of its own, kept for the next time.
  const size_t depth = creationDepth_++;
  if (creationBatches_.size() <= depth) creationBatches_.resize(depth + 1);
  while (!pendingCreation_.empty()) {
    creationBatches_[depth].clear();
    creationBatches_[depth].swap(pendingCreation_);
    // Indexed anew each time: a nested flush may move the lists.
    for (size_t i = 0; i < creationBatches_[depth].size(); ++i) {
      Component* c = creationBatches_[depth][i];
      if (c->destroyPending_ || c->awoken_) continue;
      c->awoken_ = true;
      c->Awake();
      UpdateEnabledState(*c);
      pendingStart_.push_back(c);
    }
  }
  --creationDepth_;
}

void Scene::AddFollowed(Component& c) {
  c.followedAt_ = static_cast<uint32_t>(followed_.size());
  followed_.push_back(&c);
  followedLive_.push_back(c.awoken_ && Live(c));
}

bool Scene::Live(const Component& c) const {
  return c.enabled_ && !c.destroyPending_ && c.gameObject_->activeInHierarchy();
}

void Scene::UpdateEnabledState(Component& c) {
  if (!c.awoken_) return;
  const bool live = Live(c);
  if (c.followedAt_ != Component::kUnlisted) followedLive_[c.followedAt_] = live;
  if (live && !c.enabledNotified_) {
    c.enabledNotified_ = true;
    c.OnEnable();
  } else if (!live && c.enabledNotified_) {
    c.enabledNotified_ = false;
    c.OnDisable();
  }
}

void Scene::NotifyActiveChanged(GameObject& object) {
  activityChanged_ = true;
  object.activeInHierarchy_ = object.active_ && (!object.parent_ || object.parent_->activeInHierarchy_);
  for (auto& c : object.components_) UpdateEnabledState(*c);
  for (GameObject* child : object.children_) NotifyActiveChanged(*child);
}

void Scene::NotifyEnabledChanged(Component& c) {
  activityChanged_ = true;
  UpdateEnabledState(c);
}

void Scene::RunStarts() {
  // Components waiting on an inactive object or a disabled flag stay listed. The
  // ones already seen waiting are looked at again only after something was enabled
  // or activated; components created since are looked at from where the last look ended.
  if (activityChanged_) {
    activityChanged_ = false;
    startsSeen_ = 0;
  }
  if (startsSeen_ == pendingStart_.size()) return;
  size_t kept = startsSeen_;
  // Start may create objects whose components join pendingStart_; index loop on purpose.
  for (size_t i = startsSeen_; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i];
    if (c->destroyPending_ || c->started_) continue;
    if (!Live(*c)) {
      pendingStart_[kept++] = c;
      continue;
    }
    c->started_ = true;
    ListSteps(*c);
    c->Start();
  }
  pendingStart_.resize(kept);
  startsSeen_ = kept;
}

void Scene::ListSteps(Component& c) {
  const bool none[kLists] = {false, c.noFixedUpdate_, c.noUpdate_, c.noLateUpdate_};
  // In creation order, which is the order of places in the list of all.
  const uint32_t key = c.listedAt_[kAll];
  for (int k = kAll + 1; k < kLists; ++k) {
    if (none[k]) continue;
    std::vector<Component*>& items = lists_[k].items;
    if (items.empty() || (items.back() != &hole_ && items.back()->listedAt_[kAll] < key)) {
      c.listedAt_[k] = static_cast<uint32_t>(items.size());
      items.push_back(&c);
      continue;
    }
    // Started after components created later (a screen shown late): its place among them.
    CloseHoles(static_cast<List>(k), true);
    const auto at = std::upper_bound(items.begin(), items.end(), key,
                                     [](uint32_t want, const Component* x) { return want < x->listedAt_[kAll]; });
    const size_t from = static_cast<size_t>(at - items.begin());
    items.insert(at, &c);
    for (size_t i = from; i < items.size(); ++i) items[i]->listedAt_[k] = static_cast<uint32_t>(i);
  }
}

void Scene::Destroy(GameObject* object) {
  if (!object || object->destroyPending_) return;
  object->TreeChanged();
  MarkDestroy(object);
}

void Scene::MarkDestroy(GameObject* object) {
  if (object->destroyPending_) return;
  object->destroyPending_ = true;
  pendingDestroy_.push_back(object);
  for (GameObject* child : object->children_) MarkDestroy(child);
}

void Scene::Destroy(Component* component) {
  if (!component || component->destroyPending_) return;
  component->gameObject_->TreeChanged();
  component->destroyPending_ = true;
  pendingComponentDestroy_.push_back(component);
}

GameObject* Scene::Find(std::string_view name) const {
  for (const auto& o : objects_) {
    if (o && !o->destroyPending_ && o->name == name && o->activeInHierarchy()) return o.get();
  }
  return nullptr;
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
  for (const auto& o : objects_) {
    if (o && !o->destroyPending_ && o->tag == tag && o->activeInHierarchy()) return o.get();
  }
  return nullptr;
}

std::vector<GameObject*> Scene::FindAllWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (const auto& o : objects_) {
    if (o && !o->destroyPending_ && o->tag == tag && o->activeInHierarchy()) out.push_back(o.get());
  }
  return out;
}

// ---- frame loop ----

void Scene::RunFrame(float deltaTime, const std::function<void()>& render) {
  BeginFrame(deltaTime);
  RunFixedSteps();
  RunUpdate();
  RunRoutines();
  RunLateUpdate();
  if (render) render();
  EndFrame();
}

void Scene::BeginFrame(float unscaledDeltaTime) {
  const float u = std::clamp(unscaledDeltaTime, 0.0f, time.maximumDeltaTime);
  time.unscaledDeltaTime = u;
  time.deltaTime = time.worldStopped ? 0.0f : u * time.timeScale;
  time.time += time.deltaTime;
  time.unscaledTime += u;
  time.realtimeSinceStartup += u;
  ++time.frameCount;
  RunStarts();
}

void Scene::RunFixedSteps() {
  if (time.worldStopped) return;
  const float frameDelta = time.deltaTime;
  fixedAccumulator_ += frameDelta;
  const double step = time.fixedDeltaTime;
  int steps = 0;
  while (step > 0 && fixedAccumulator_ + 1e-7 >= step) {
    if (steps == time.maxFixedStepsPerFrame) {
      fixedAccumulator_ = 0;  // drop the backlog rather than spiral
      break;
    }
    time.deltaTime = time.fixedDeltaTime;
    time.inFixedStep = true;
    RunStarts();
    RunStep<&Component::FixedUpdate, &Component::noFixedUpdate_>(kFixed);
    for (SceneSystem* s : systems_) s->AfterFixedStep(*this);
    time.inFixedStep = false;
    fixedAccumulator_ -= step;
    ++steps;
  }
  if (fixedAccumulator_ < 0) fixedAccumulator_ = 0;
  time.deltaTime = frameDelta;
}

template <void (Component::*Step)(), bool Component::*None>
void Scene::RunStep(List list) {
  // Only started components are listed, and none start during a round; holes are
  // only closed up after the round.
  std::vector<Component*>& items = lists_[list].items;
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = items[i];
    if (Live(*c)) {
      (c->*Step)();
      if (c->*None) Unlist(*c, list);
    }
  }
  CloseHoles(list);
}

void Scene::Unlist(Component& c, List list) {
  uint32_t& at = c.listedAt_[list];
  if (at == Component::kUnlisted) return;
  lists_[list].items[at] = &hole_;
  ++lists_[list].holes;
  at = Component::kUnlisted;
}

void Scene::CloseHoles(List list, bool now) {
  ComponentList& l = lists_[list];
  if (l.holes == 0 || (!now && l.holes * 8 < l.items.size())) return;
  size_t kept = 0;
  for (size_t i = 0; i < l.items.size(); ++i) {
    Component* c = l.items[i];
    if (c == &hole_) continue;
    c->listedAt_[list] = static_cast<uint32_t>(kept);
    l.items[kept++] = c;
  }
  l.items.resize(kept);
  l.holes = 0;
}

void Scene::CloseObjectHoles() {
  if (objectHoles_ == 0 || objectHoles_ * 8 < objects_.size()) return;
  size_t kept = 0;
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (!objects_[i]) continue;
    objects_[i]->listedAt_ = static_cast<uint32_t>(kept);
    if (kept != i) objects_[kept] = std::move(objects_[i]);
    ++kept;
  }
  objects_.resize(kept);
  objectHoles_ = 0;
}

void Scene::RunUpdate() {
  RunStarts();
  RunStep<&Component::Update, &Component::noUpdate_>(kUpdate);
}

void Scene::RunLateUpdate() { RunStep<&Component::LateUpdate, &Component::noLateUpdate_>(kLate); }

void Scene::ForEachLiveComponent(const std::function<void(Component&)>& fn) {
  const std::vector<Component*>& items = lists_[kAll].items;
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = items[i];
    if (c->awoken_ && Live(*c)) fn(*c);
  }
}

void Scene::Follow(uint32_t componentTypeId) {
  if (componentTypeId < followedTypes_.size() && followedTypes_[componentTypeId]) return;
  if (followedTypes_.size() <= componentTypeId) followedTypes_.resize(componentTypeId + 1, 0);
  followedTypes_[componentTypeId] = 1;
  followed_.clear();
  followedLive_.clear();
  for (Component* c : lists_[kAll].items) {
    if (c && Followed(*c)) AddFollowed(*c);
  }
}

void Scene::SendApplicationPause(bool paused) {
  ForEachLiveComponent([paused](Component& c) { c.OnApplicationPause(paused); });
}

void Scene::SendApplicationQuit() {
  ForEachLiveComponent([](Component& c) { c.OnApplicationQuit(); });
}

// ---- routines ----

void Scene::StartRoutine(Component& owner, std::string name, Routine routine) {
  Routine::Handle h = routine.Release();
  if (!h) return;
  routines_.push_back(RunningRoutine{&owner, owner.slotId(), std::move(name), h});
  Resume(routines_.back());
}

void Scene::Resume(RunningRoutine& r) {
  // The vector may grow while the routine runs; keep only the handle across the call.
  Routine::Handle h = r.handle;
  const size_t index = static_cast<size_t>(&r - routines_.data());
  h.resume();
  RunningRoutine& after = routines_[index];
  if (after.dead) return;
  if (h.done()) {
    after.dead = true;
    return;
  }
  ArmWait(after);
}

void Scene::ArmWait(RunningRoutine& r) {
  Wait& w = r.handle.promise().wait;
  if (!w.fresh) return;
  w.fresh = false;
  r.readyFrame = time.frameCount + 1;
  switch (w.kind) {
    case Wait::Kind::GameSeconds: r.deadline = static_cast<double>(time.time) + w.seconds; break;
    case Wait::Kind::RealSeconds: r.deadline = time.realtimeSinceStartup + w.seconds; break;
    default: r.deadline = 0; break;
  }
}

void Scene::RunRoutines() {
  const size_t n = routines_.size();
  for (size_t i = 0; i < n; ++i) {
    RunningRoutine& r = routines_[i];
    if (r.dead) continue;
    if (!slots_.Alive(r.ownerId)) {
      r.dead = true;
      continue;
    }
    if (time.frameCount < r.readyFrame) continue;
    const Wait& w = r.handle.promise().wait;
    bool ready = true;
    switch (w.kind) {
      case Wait::Kind::NextFrame: break;
      case Wait::Kind::GameSeconds: ready = static_cast<double>(time.time) >= r.deadline - 1e-6; break;
      case Wait::Kind::RealSeconds: ready = time.realtimeSinceStartup >= r.deadline - 1e-6; break;
      case Wait::Kind::Until: ready = !w.until || w.until(); break;
    }
    if (ready) Resume(routines_[i]);
  }
  // Drop finished and stopped routines.
  auto it = std::remove_if(routines_.begin(), routines_.end(), [](RunningRoutine& r) {
    if (!r.dead) return false;
    if (r.handle) r.handle.destroy();
    r.handle = {};
    return true;
  });
  routines_.erase(it, routines_.end());
}

void Scene::StopRoutines(Component& owner, std::string_view name) {
  for (auto& r : routines_) {
    if (r.owner == &owner && !r.dead && (name.empty() || r.name == name)) r.dead = true;
  }
}

bool Scene::IsRoutineRunning(const Component& owner, std::string_view name) const {
  for (const auto& r : routines_) {
    if (r.owner == &owner && !r.dead && r.name == name) return true;
  }
  return false;
}

// ---- removal ----

void Scene::CollectDestroy(GameObject* object, std::vector<GameObject*>& out) {
  out.push_back(object);
  for (GameObject* child : object->children_) CollectDestroy(child, out);
}

void Scene::EndFrame() {
  FlushDestroy();
  // Another scene asked for: this one goes whole first, so its single instances
  // have let go before the new scene's objects wake.
  Application* app = services.app;
  if (app && !app->sceneRequest.empty()) {
    const std::string name = std::exchange(app->sceneRequest, std::string());
    if (app->loadScene) {
      for (GameObject* root : std::vector<GameObject*>(roots_.begin(), roots_.end())) Destroy(root);
      FlushDestroy();
      mainCamera = nullptr;
      app->loadScene(*this, name);
    }
  }
}

void Scene::FlushDestroy() {
  while (!pendingDestroy_.empty() || !pendingComponentDestroy_.empty()) {
    // Scratch lists kept between frames, swapped with the pending ones, so a warm
    // frame's removals allocate nothing.
    std::vector<Component*>& deadComponents = deadComponents_;
    deadComponents.clear();
    deadComponents.swap(pendingComponentDestroy_);
    std::vector<GameObject*>& roots = destroyRoots_;
    roots.clear();
    roots.swap(pendingDestroy_);
    std::vector<GameObject*>& deadObjects = deadObjects_;
    deadObjects.clear();
    for (GameObject* o : roots) {
      // A child marked alongside its parent is collected with the parent.
      bool underDeadParent = false;
      for (GameObject* p = o->parent_; p; p = p->parent_) underDeadParent |= p->destroyPending_;
      if (!underDeadParent) CollectDestroy(o, deadObjects);
    }
    for (GameObject* o : deadObjects) {
      o->destroyPending_ = true;
      for (auto& c : o->components_) {
        c->destroyPending_ = true;
        deadComponents.push_back(c.get());
      }
    }
    for (Component* c : deadComponents) {
      if (c->enabledNotified_) {
        c->enabledNotified_ = false;
        c->OnDisable();
      }
      if (c->awoken_ && !c->destroyed_) {
        c->destroyed_ = true;
        c->OnDestroy();
      }
      for (auto& r : routines_) {
        if (r.owner == c) r.dead = true;
      }
    }
    for (GameObject* o : deadObjects) {
      for (SceneSystem* s : systems_) s->BeforeDestroy(*o);
    }
    // Coroutine frames go before the components they point into.
    auto rit = std::remove_if(routines_.begin(), routines_.end(), [](RunningRoutine& r) {
      if (!r.dead) return false;
      if (r.handle) r.handle.destroy();
      return true;
    });
    routines_.erase(rit, routines_.end());

    for (Component* c : deadComponents) slots_.Release(c->slot_);
    for (GameObject* o : deadObjects) slots_.Release(o->slot_);
    for (Component* c : deadComponents) {
      for (int k = 0; k < kLists; ++k) Unlist(*c, static_cast<List>(k));
    }
    for (int k = 0; k < kLists; ++k) CloseHoles(static_cast<List>(k));
    if (std::any_of(deadComponents.begin(), deadComponents.end(), [this](const Component* c) { return Followed(*c); })) {
      size_t kept = 0;
      for (size_t i = 0; i < followed_.size(); ++i) {
        Component* c = followed_[i];
        if (c->destroyPending_) continue;
        c->followedAt_ = static_cast<uint32_t>(kept);
        followedLive_[kept] = followedLive_[i];
        followed_[kept++] = c;
      }
      followed_.resize(kept);
      followedLive_.resize(kept);
    }
    // Only components never started can be waiting there.
    if (std::any_of(deadComponents.begin(), deadComponents.end(), [](const Component* c) { return !c->started_; })) {
      size_t kept = 0, seen = 0;
      for (size_t i = 0; i < pendingStart_.size(); ++i) {
        Component* c = pendingStart_[i];
        if (c->destroyPending_) continue;
        if (i < startsSeen_) ++seen;
        pendingStart_[kept++] = c;
      }
      pendingStart_.resize(kept);
      startsSeen_ = seen;
    }
    // Lone components leave their (surviving) objects.
    for (Component* c : deadComponents) {
      GameObject* o = c->gameObject_;
      if (o->destroyPending_) continue;
      o->TreeChanged();
      auto& list = o->components_;
      list.erase(std::remove_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; }), list.end());
    }
    for (GameObject* o : deadObjects) {
      if (o->parent_ && !o->parent_->destroyPending_) {
        o->parent_->TreeChanged();
        auto& sib = o->parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), o), sib.end());
      }
    }
    roots_.erase(std::remove_if(roots_.begin(), roots_.end(), [](GameObject* o) { return o->destroyPending_; }),
                 roots_.end());
    // Shells go spare in creation order, as they always have.
    std::sort(deadObjects.begin(), deadObjects.end(),
              [](const GameObject* a, const GameObject* b) { return a->listedAt_ < b->listedAt_; });
    for (GameObject* dead : deadObjects) {
      std::unique_ptr<GameObject> o = std::move(objects_[dead->listedAt_]);
      ++objectHoles_;
      o->components_.clear();
      o->children_.clear();
      if (spare_.size() < kMaxSpareObjects) spare_.push_back(std::move(o));
    }
    CloseObjectHoles();
  }
}

}  // namespace rr
