#pragma once
// A scene object: name, tag, layer, active flag, parent and children, a transform
// and an ordered list of components.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/BlockPool.h"
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Transform.h"

namespace rr {

class Scene;

class GameObject final : public SceneEntity {
 public:
  // Its lists take their room from the block lists (BlockPool.h), as components do.
  using ChildList = std::vector<GameObject*, BlockAllocator<GameObject*>>;
  using ComponentList = std::vector<std::unique_ptr<Component>, BlockAllocator<std::unique_ptr<Component>>>;

  GameObject(Scene& scene, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();
  // Objects live in the block lists too: spawning in a warm game reuses freed blocks.
  static void* operator new(std::size_t size) { return TakeBlock(size); }
  static void operator delete(void* p, std::size_t size) noexcept { GiveBlock(p, size); }

  // Their starting values are also set by Reset.
  std::string name;
  std::string tag = "Untagged";
  int layer = 0;

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Scene& scene() const { return *scene_; }

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  bool CompareTag(std::string_view t) const { return tag == t; }
  // Removed at the end of the frame.
  bool destroyPending() const { return destroyPending_; }

  GameObject* parent() const { return parent_; }
  const ChildList& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChild(int i) const { return children_.at(static_cast<size_t>(i)); }
  // Re-parents; keeps the world pose when worldPositionStays.
  void SetParent(GameObject* parent, bool worldPositionStays = true);
  GameObject* FindChild(std::string_view name) const;
  // Changes whenever a walk of this object's subtree could find something else:
  // children or components come or go, an object is shown or hidden, or marked
  // for removal. Walkers that keep a flattened copy compare it.
  uint32_t treeVersion() const { return treeVersion_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args);
  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;
  template <class T>
  T* GetComponentInChildren() const;
  template <class T>
  T* GetComponentInParent() const;
  const ComponentList& components() const { return components_; }
  ComponentCasts& casts() const { return *casts_; }

  // Calls every component handler of that name and argument kind, now.
  void Invoke(std::string_view op);
  void Invoke(std::string_view op, int value);
  void Invoke(std::string_view op, float value);
  void Invoke(std::string_view op, const std::string& value);

 private:
  friend class Scene;
  friend class Transform;
  Component* Attach(std::unique_ptr<Component> c);
  // Back to a new object's state, for the scene to hand out an emptied shell again.
  void Reset(std::string_view name);
  // Bumps the tree version of this object and its ancestors.
  void TreeChanged();

  Scene* scene_;
  ComponentCasts* casts_;  // the scene's
  Transform transform_;
  bool active_ = true;
  bool activeInHierarchy_ = true;  // kept up to date by SetActive and SetParent
  bool destroyPending_ = false;
  uint32_t treeVersion_ = 0;
  uint32_t listedAt_ = 0;  // its place in the scene's object list
  GameObject* parent_ = nullptr;
  ChildList children_;
  ComponentList components_;
};

inline Transform& Component::transform() const { return gameObject_->transform(); }
inline Scene& Component::scene() const { return gameObject_->scene(); }

// dynamic_cast<T*>(c) for a component, looked up rather than searched; null stays null.
template <class T>
T* ComponentCast(Component* c) {
  return c ? c->gameObject().casts().Cast<T>(c) : nullptr;
}

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  c->typeId_ = ComponentTypeId<T>();
  // A class that leaves a step to the base never joins that step's list: hidden
  // screens' many drawables then cost the frame nothing.
  using BaseStep = void (Component::*)();
  c->noFixedUpdate_ = std::is_same_v<decltype(&T::FixedUpdate), BaseStep>;
  c->noUpdate_ = std::is_same_v<decltype(&T::Update), BaseStep>;
  c->noLateUpdate_ = std::is_same_v<decltype(&T::LateUpdate), BaseStep>;
  return static_cast<T*>(Attach(std::move(c)));
}

template <class T>
T* GameObject::GetComponent() const {
  const uint32_t id = ComponentTypeId<T>();
  for (const auto& c : components_) {
    if (c->destroyPending_) continue;
    if (c->typeId_ == id) return static_cast<T*>(c.get());  // mostly the class itself is asked for
    if (T* t = casts_->Cast<T>(c.get(), id)) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_) {
    if (c->destroyPending_) continue;
    if (T* t = casts_->Cast<T>(c.get())) out.push_back(t);
  }
  return out;
}

template <class T>
T* GameObject::GetComponentInChildren() const {
  if (T* t = GetComponent<T>()) return t;
  for (GameObject* child : children_) {
    if (T* t = child->GetComponentInChildren<T>()) return t;
  }
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const GameObject* o = this; o; o = o->parent_) {
    if (T* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

}  // namespace rr
