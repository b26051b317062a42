#pragma once
// Weak references to scene objects and components: a slot index and a generation.
// A reference to something that has been removed tests empty; it never dangles.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rr {

class SlotTable {
 public:
  struct Id {
    uint32_t index = 0;
    uint32_t generation = 0;  // 0 means none
  };
  // The generations, shared with every reference into the table: a reference
  // that outlives its scene then reads "gone" instead of freed memory. The scene
  // and its references live on the main thread, so the count needs no atomics.
  struct Shared {
    std::vector<uint32_t> generations;
    uint32_t holders = 1;
    bool Alive(Id id) const {
      return id.generation != 0 && id.index < generations.size() && generations[id.index] == id.generation;
    }
    void Hold() { ++holders; }
    void Drop() {
      if (--holders == 0) delete this;
    }
  };

  // Room for a busy scene's slots from the start: the table then grows in no warm frame.
  SlotTable() : shared_(new Shared) {
    shared_->generations.reserve(kRoom);
    free_.reserve(kRoom);
  }
  static constexpr size_t kRoom = 4096;
  ~SlotTable() {
    shared_->generations.clear();  // every reference into the table is now empty
    shared_->Drop();
  }
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;

  Id Allocate();
  void Release(Id id);
  bool Alive(Id id) const { return shared_->Alive(id); }
  Shared* shared() const { return shared_; }

 private:
  Shared* shared_;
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
  Ref(const Ref& other) : table_(other.table_), id_(other.id_), ptr_(other.ptr_) { Hold(); }
  template <class U>
  Ref(const Ref<U>& other) : table_(other.table_), id_(other.id_), ptr_(other.ptr_) {
    Hold();
  }
  Ref(Ref&& other) noexcept : table_(other.table_), id_(other.id_), ptr_(other.ptr_) { other.table_ = nullptr; }
  Ref& operator=(const Ref& other) {
    if (this != &other) {
      other.Hold();
      Drop();
      table_ = other.table_;
      id_ = other.id_;
      ptr_ = other.ptr_;
    }
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Drop();
      table_ = other.table_;
      id_ = other.id_;
      ptr_ = other.ptr_;
      other.table_ = nullptr;
    }
    return *this;
  }
  ~Ref() { Drop(); }

  void Reset(T* p = nullptr) {
    Drop();
    ptr_ = p;
    table_ = nullptr;
    id_ = {};
    if (p) {
      const SceneEntity* e = p;
      if (const SlotTable* t = e->slotTable()) {
        table_ = t->shared();
        id_ = e->slotId();
        Hold();
      }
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
  void Hold() const {
    if (table_) table_->Hold();
  }
  void Drop() {
    if (table_) table_->Drop();
    table_ = nullptr;
  }
  SlotTable::Shared* table_ = nullptr;
  SlotTable::Id id_{};
  T* ptr_ = nullptr;
};

}  // namespace rr
