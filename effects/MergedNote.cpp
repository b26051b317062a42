/*
 * Tracks one text object showing a running sum. Add either grows the current note or replaces it,
 * and resets the age; LateUpdate advances that age, and Place derives drift, size and opacity from
 * it, so a new coin restarts all three together.
 */
#include "effects/MergedNote.h"

#include <algorithm>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/ui/Text.h"
#include "game/Layers.h"

namespace rr {

void MergedNote::Add(int value) {
  Text* t = text_.Get();
  if (t && age_ <= mergeTime) {
    total_ += value;
  } else {
    // An older note can still be showing between mergeTime and life; it is removed here so that
    // only the new one is tracked.
    if (t) scene().Destroy(&t->gameObject());
    GameObject* o = scene().CreateObject("CoinNote");
    o->layer = EFFECTS_LAYER;
    t = o->AddComponent<Text>();
    t->fontSize = fontSize;
    t->outline = true;  // it crosses ladders of every colour
    text_ = t;
    total_ = value;
    // Toward the middle of the view as it is shown, so the note never leaves it.
    side_ = 1;
    if (const Camera* cam = scene().mainCamera; cam && follow) {
      const glm::vec3 d = follow->transform().position() - cam->transform().position();
      side_ = glm::dot(d, cam->transform().right()) > 0 ? -1.0f : 1.0f;
    }
  }
  t->text = "+" + std::to_string(total_);
  age_ = 0;
  Place();
}

void MergedNote::Place() {
  Text* t = text_.Get();
  if (!t) return;
  const Camera* cam = scene().mainCamera;
  glm::vec3 right(1, 0, 0), up(0, 1, 0);
  if (cam) {
    right = cam->transform().right();
    up = cam->transform().up();
    t->transform().SetRotation(cam->transform().rotation());
  }
  glm::vec3 at = t->transform().position();
  if (const GameObject* f = follow.Get()) at = f->transform().position();
  const float lifeShare = life > 0 ? std::min(1.0f, age_ / life) : 1.0f;
  const glm::vec3 p = at + right * (side_ * offsetX) + up * (offsetY + rise * lifeShare);
  t->transform().SetPosition(glm::vec3(p.x, p.y, at.z - 0.05f));
  // At half of popTime the default scale is 1 + 0.6 * 0.5 = 1.3.
  const float pop = popTime > 0 ? std::max(0.0f, 1.0f - age_ / popTime) : 0.0f;
  t->transform().SetLocalScale(glm::vec3(1 + (popScale - 1) * pop));
  // With life 1.1 and fadeTime 0.3, age 0.95 gives 0.15 / 0.3, half opacity.
  const float fade = fadeTime > 0 ? std::clamp((life - age_) / fadeTime, 0.0f, 1.0f) : 1.0f;
  t->color = glm::vec4(glm::vec3(color), color.a * fade);
  t->outlineColor.a = fade;
}

void MergedNote::LateUpdate() {
  Text* t = text_.Get();
  if (!t) return;
  age_ += scene().time.deltaTime;
  if (age_ > life) {
    scene().Destroy(&t->gameObject());
    // Clearing the handle makes the next Add open a fresh note.
    text_ = nullptr;
    total_ = 0;
    return;
  }
  Place();
}

}  // namespace rr
