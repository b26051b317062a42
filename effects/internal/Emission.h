#pragma once
// Shared by the emitters of this folder only.
#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

#include "effects/ParticleMover.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/render/SpriteRenderer.h"

namespace rr::effects {

struct Emitted {
  GameObject* object = nullptr;
  ParticleMover* mover = nullptr;
  SpriteRenderer* sprite = nullptr;
  explicit operator bool() const { return object != nullptr; }
};

// A particle cloned upright beside the emitter's object (a child of its parent).
// Nothing when the template is missing; a template without a mover or a sprite
// still gives the parts it has.
inline Emitted CloneParticle(Component& emitter, const TemplateRef& p, glm::vec3 position) {
  Emitted e;
  if (!p) return e;
  e.object = emitter.scene().Clone(p, position, glm::quat(1, 0, 0, 0), emitter.gameObject().parent());
  if (!e.object) return e;
  e.mover = e.object->GetComponent<ParticleMover>();
  e.sprite = e.object->GetComponentInChildren<SpriteRenderer>();
  return e;
}

// Scene arrays may be shorter than the emitters expect: a missing entry leaves
// the template's value.
template <class T>
const T* Entry(const std::vector<T>& v, size_t i) {
  return i < v.size() ? &v[i] : nullptr;
}

// One afterimage of a trail of `count`: drawn with the character, each newer one in
// front of the older, tinted by its entry of `colors` when there is one.
inline void StyleAfterimage(SpriteRenderer& sr, const Sprite& sprite, int i, int count,
                            const std::vector<glm::vec4>& colors) {
  sr.sprite = sprite;
  sr.sortingLayerName = "Player";
  sr.sortingOrder = i - count;
  if (const glm::vec4* c = Entry(colors, static_cast<size_t>(i))) sr.color = *c;
}

// One link of an afterimage chain, the owner's "c_Emit" routine: the owner's
// afterimage i now, then 0.1 s later the next link, started anew by name, so that
// Stop ends every chain at once and a second Emit runs a chain of its own. The
// last link lingers a frame before it ends.
template <class Owner>
Routine AfterimageLink(Owner& owner, int i) {
  owner.Afterimage(i);
  if (i >= Owner::kCount - 1) {
    co_await NextFrame{};
    co_return;
  }
  co_await WaitSeconds{0.1f};
  owner.StartRoutine("c_Emit", owner.c_Emit(i + 1));
}

}  // namespace rr::effects
