/*
 * Keeps the object tree and each object's component list in step, and calls component handlers by
 * name. Changes of parent, components or active flag bump treeVersion_ up the chain of parents and
 * then notify the scene, which holds the list of root objects. Reset lets the scene reuse an
 * emptied object.
 */
#include "engine/core/GameObject.h"

#include <algorithm>
#include <new>

#include "engine/core/Scene.h"

namespace rr {

GameObject::GameObject(Scene& scene, std::string n)
    : name(std::move(n)), scene_(&scene), casts_(&scene.casts_), transform_(this) {
  // Room for a spawned object's components in one go; the scene hands removed
  // objects out again (Reset), so the room then serves whatever is spawned next.
  components_.reserve(8);
}

GameObject::~GameObject() = default;

void GameObject::Reset(std::string_view n) {
  name.assign(n);
  tag.assign("Untagged");
  layer = 0;
  // Rebuilt in place, so the transform keeps its address when the object is reused.
  transform_.~Transform();
  new (&transform_) Transform(this);
  active_ = true;
  activeInHierarchy_ = true;
  destroyPending_ = false;
  // Counted on, not zeroed, so a walker's copy from the previous use no longer matches.
  ++treeVersion_;
  parent_ = nullptr;
  // The child list's room goes back to the blocks: the next object may be a leaf.
  ChildList().swap(children_);
  // Unlike the swap above, clear keeps the capacity, so the room reserved by the constructor
  // serves again.
  components_.clear();
}

void GameObject::TreeChanged() {
  for (GameObject* o = this; o; o = o->parent_) ++o->treeVersion_;
}

void GameObject::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  TreeChanged();
  scene_->NotifyActiveChanged(*this);
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
  // The parent must not be a descendant of this object: TreeChanged relies on the chain of parents
  // ending in null.
  if (parent == parent_ || parent == this) return;
  const glm::vec3 worldPos = transform_.position();
  const glm::quat worldRot = transform_.rotation();
  const glm::vec3 worldScale = transform_.lossyScale();

  if (parent_) parent_->TreeChanged();
  auto& oldSiblings = parent_ ? parent_->children_ : scene_->roots_;
  oldSiblings.erase(std::remove(oldSiblings.begin(), oldSiblings.end(), this), oldSiblings.end());
  parent_ = parent;
  (parent_ ? parent_->children_ : scene_->roots_).push_back(this);
  if (parent_) parent_->TreeChanged();

  if (worldPositionStays) {
    transform_.SetPosition(worldPos);
    transform_.SetRotation(worldRot);
    // Divides out the new parent's scale per axis: world scale 2 under a parent of 4 gives local
    // 0.5. An axis where the parent's scale is 0 takes the world scale, avoiding a division by
    // zero.
    const glm::vec3 ps = parent_ ? parent_->transform_.lossyScale() : glm::vec3(1);
    transform_.SetLocalScale(glm::vec3(ps.x != 0 ? worldScale.x / ps.x : worldScale.x,
                                       ps.y != 0 ? worldScale.y / ps.y : worldScale.y,
                                       ps.z != 0 ? worldScale.z / ps.z : worldScale.z));
  }
  transform_.Touch();
  scene_->NotifyActiveChanged(*this);
}

GameObject* GameObject::FindChild(std::string_view n) const {
  for (GameObject* c : children_) {
    if (c->name == n) return c;
  }
  return nullptr;
}

Component* GameObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->gameObject_ = this;
  components_.push_back(std::move(c));
  TreeChanged();
  // Told last, once the component has its owner and is in the list.
  scene_->OnComponentAttached(*raw);
  return raw;
}

namespace {
template <class Fn, class... Args>
void InvokeAll(const GameObject::ComponentList& components, std::string_view op, Args&&... args) {
  // Handlers may add components; walk a snapshot of the count.
  const size_t n = components.size();
  // Components added by a handler are not called this time; the second test ends the loop if the
  // list shrinks.
  for (size_t i = 0; i < n && i < components.size(); ++i) {
    Component* c = components[i].get();
    for (const auto& h : c->handlers()) {
      if (h.name != op) continue;
      // get_if gives null for another argument kind, so an int value never reaches a float handler
      // of that name.
      if (const Fn* fn = std::get_if<Fn>(&h.fn)) (*fn)(std::forward<Args>(args)...);
    }
  }
}
}  // namespace

void GameObject::Invoke(std::string_view op) { InvokeAll<std::function<void()>>(components_, op); }
void GameObject::Invoke(std::string_view op, int value) { InvokeAll<std::function<void(int)>>(components_, op, value); }
void GameObject::Invoke(std::string_view op, float value) {
  InvokeAll<std::function<void(float)>>(components_, op, value);
}
void GameObject::Invoke(std::string_view op, const std::string& value) {
  InvokeAll<std::function<void(const std::string&)>>(components_, op, value);
}

}  // namespace rr
