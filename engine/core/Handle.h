#pragma once
// Weak references to scene objects and components: a slot index and a generation.
// A reference to something that has been removed tests empty; it never dangles.
#include <cstdint>
#include <vector>

namespace rr {

class SlotTable {
 public:
  struct Id {
    uint32_t index = 0;
    uint32_t generation = 0;  // 0 means none
  };
  Id Allocate();
  void Release(Id id);
  bool Alive(Id id) const {
    return id.generation != 0 && id.index < generations_.size() && generations_[id.index] == id.generation;
  }

 private:
  std::vector<uint32_t> generations_;
  std::vector<uint32_t> free_;
};

// Anything that lives in a scene slot: game objects and components.
class SceneEntity {
 public:
  SlotTable::Id slotId() const { return slot_; }
  const SlotTable* slotTable() const { return table_; }

 protected:
  SlotTable* table_ = nullptr;
  SlotTable::Id slot_{};
  friend class Scene;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) { Reset(p); }  // NOLINT: implicit on purpose, like a pointer
  template <class U>
  Ref(const Ref<U>& other) : table_(other.table_), id_(other.id_), ptr_(other.ptr_) {}

  void Reset(T* p = nullptr) {
    ptr_ = p;
    if (p) {
      const SceneEntity* e = p;
      table_ = e->slotTable();
      id_ = e->slotId();
    } else {
      table_ = nullptr;
      id_ = {};
    }
  }
  T* Get() const { return (table_ && table_->Alive(id_)) ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return Get() == o.Get(); }
  bool operator==(const T* p) const { return Get() == p; }

 private:
  template <class U>
  friend class Ref;
  const SlotTable* table_ = nullptr;
  SlotTable::Id id_{};
  T* ptr_ = nullptr;
};

}  // namespace rr
