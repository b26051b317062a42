/*
 * Plays out a death as a list of pieces held in view coordinates. LateUpdate records the
 * character's position while a game is on; OnPlayerDeath drops the previous pieces, copies the
 * sprites of objects awaiting destruction and, if there are frames for it, adds the climber. From
 * then on LateUpdate runs down each delay, then moves or fades the piece. Finished pieces only
 * lose their object handle, and a sweep at the end of LateUpdate erases them.
 */
#include "effects/DeathEffect.h"

#include <algorithm>
#include <cmath>

#include "camera/PixelArtCamera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"
#include "game/Layers.h"
#include "player/MovementController.h"

namespace rr {
namespace {

constexpr float kColumnSpacing = 1.25f;
constexpr float kFieldHalfWidth = 3.75f;
// A piece is gone once it has slid this far past the view's height, or after this long.
constexpr float kMargin = 2.0f;
constexpr float kMaxAge = 4.0f;

// x = -3.75 gives column 0, 0 gives 3 and 3.75 gives 6. With the default values a piece two
// columns away from the death starts after 0.08 + 2 * 0.03 = 0.14 s.
float ColumnOf(float x) { return std::round((x + kFieldHalfWidth) / kColumnSpacing); }

}  // namespace

void DeathEffect::Awake() { AddHandler("OnPlayerDeath", &DeathEffect::OnPlayerDeath); }

void DeathEffect::OnPlayerDeath() {
  GameManager* gm = GameManager::instance;
  Camera* cam = scene().mainCamera;
  if (!cam) return;
  reduced_ = gm && gm->reducedMotion;
  age_ = 0;
  for (Piece& p : pieces_) Finish(p);
  pieces_.clear();
  if (auto* pac = cam->gameObject().GetComponent<PixelArtCamera>(); pac && hitStop > 0) pac->Hold(hitStop);

  // What the clean-up has just removed is still here until the frame ends: copy its pictures.
  const float deathColumn = ColumnOf(lastPosition_.x);
  // Found first, copied after: new objects join the scene's roots.
  std::vector<SpriteRenderer*> found;
  for (GameObject* root : scene().roots()) Collect(*root, false, found);
  for (const SpriteRenderer* sr : found) Copy(*sr, deathColumn);

  // The climber comes back up from the bottom edge in its falling pose, then drops away.
  if (fallFrames.empty()) return;
  const glm::vec3 camPos = cam->transform().position();
  const float half = cam->orthographicSize;
  const float edgeX = std::clamp(lastPosition_.x, -kFieldHalfWidth, kFieldHalfWidth);
  GameObject* o = scene().CreateObject("FallingClimber");
  o->layer = EFFECTS_LAYER;
  o->transform().SetRotation(cam->transform().rotation());
  auto* sr = o->AddComponent<SpriteRenderer>();
  sr->sprite = fallFrames.front();
  sr->sortingLayerName = "Player";
  sr->sortingOrder = 10;
  Piece p;
  p.object = o;
  p.sr = sr;
  p.delay = hitStop;
  p.speed = fallPop;
  p.climber = true;
  // Only right().x is used, so a view rolled by half a turn (right().x = -1) mirrors the offset: 2
  // units toward world +x become -2 in the view. With the default pop and gravity the climber
  // rises about 9² / (2 * 30) = 1.35 units from this start.
  p.view = glm::vec2((edgeX - camPos.x) * cam->transform().right().x, -half - 0.3f);
  p.z = MovementController::kDepth;
  Put(p);
  pieces_.push_back(p);
}

// Walks the hierarchy depth first. A pending destruction counts for the whole subtree below it,
// while an inactive object cuts its subtree off.
void DeathEffect::Collect(GameObject& o, bool removed, std::vector<SpriteRenderer*>& out) {
  if (!o.activeSelf()) return;
  removed = removed || o.destroyPending();
  if (removed) {
    for (SpriteRenderer* sr : o.GetComponents<SpriteRenderer>()) {
      if (sr->enabled() && sr->sprite.valid() && sr->sortingLayerName == "Ladder") out.push_back(sr);
    }
  }
  for (GameObject* child : o.children()) Collect(*child, removed, out);
}

void DeathEffect::Copy(const SpriteRenderer& sr, float deathColumn) {
  GameObject* copy = scene().CreateObject("SlidingPiece");
  copy->layer = EFFECTS_LAYER;
  const Transform& t = sr.transform();
  copy->transform().SetRotation(t.rotation());
  copy->transform().SetLocalScale(t.lossyScale());
  auto* c = copy->AddComponent<SpriteRenderer>();
  c->sprite = sr.sprite;
  c->color = sr.color;
  c->flipX = sr.flipX;
  c->flipY = sr.flipY;
  c->sortingLayerName = sr.sortingLayerName;
  c->sortingOrder = sr.sortingOrder;
  Piece p;
  p.object = copy;
  p.sr = c;
  p.alpha = sr.color.a;
  if (const Camera* cam = scene().mainCamera) {
    const glm::vec3 d = t.position() - cam->transform().position();
    p.view = glm::vec2(glm::dot(d, cam->transform().right()), glm::dot(d, cam->transform().up()));
  }
  p.z = t.position().z;
  // The columns start one after another, outward from where the climber fell.
  p.delay = hitStop + ladderStagger * std::fabs(ColumnOf(t.position().x) - deathColumn);
  Put(p);
  pieces_.push_back(p);
}

// Rebuilds the world position from the camera's current axes, the reverse of the projection in
// Copy, but keeps the piece's own z.
void DeathEffect::Put(const Piece& p) const {
  GameObject* o = p.object.Get();
  const Camera* cam = scene().mainCamera;
  if (!o || !cam) return;
  const Transform& c = cam->transform();
  const glm::vec3 at = c.position() + c.right() * p.view.x + c.up() * p.view.y;
  o->transform().SetPosition(glm::vec3(at.x, at.y, p.z));
}

// Leaves the entry in pieces_, because callers are looping over the list; the empty handle marks
// it for erasing.
void DeathEffect::Finish(Piece& p) {
  if (GameObject* o = p.object.Get()) scene().Destroy(o);
  p.object = nullptr;
}

void DeathEffect::LateUpdate() {
  GameManager* gm = GameManager::instance;
  if (gm && gm->inGame) {
    if (MovementController* mc = gm->player.Get()) lastPosition_ = mc->transform().position();
  }
  if (pieces_.empty()) return;
  const Camera* cam = scene().mainCamera;
  if (!cam) return;
  const float dt = scene().time.deltaTime;
  age_ += dt;
  const float half = cam->orthographicSize;
  for (Piece& p : pieces_) {
    GameObject* o = p.object.Get();
    SpriteRenderer* sr = p.sr.Get();
    if (!o || !sr) {
      p.object = nullptr;
      continue;
    }
    p.delay -= dt;
    if (p.delay > 0) {
      Put(p);
      continue;
    }
    const float moving = -p.delay;  // seconds since it started
    if (p.climber) {
      p.speed -= fallGravity * dt;
      p.view.y += p.speed * dt;
      if (!reduced_) o->transform().Rotate(glm::vec3(0, 0, fallSpin * dt));
      // With 3 frames of 0.08 s, 0.25 s gives step 3, which wraps to frame 0. fallFrames must not
      // be emptied while a climber piece exists, or the remainder has no divisor.
      const size_t frame = frameTime > 0 ? static_cast<size_t>(moving / frameTime) % fallFrames.size() : 0;
      sr->sprite = fallFrames[frame];
    } else if (reduced_) {
      // 0.07 s into a 0.35 s fade leaves 0.8 of the piece's own opacity; a zero fadeTime ends it
      // at once.
      const float left = fadeTime > 0 ? 1.0f - moving / fadeTime : 0.0f;
      sr->color.a = p.alpha * std::max(0.0f, left);
      Put(p);
      if (left <= 0) Finish(p);
      continue;
    } else {
      p.speed -= ladderGravity * dt;
      p.view.y += p.speed * dt;
    }
    Put(p);
    // The climber starts 0.3 below the edge, so the margin must stay larger than that or the pop
    // would be cut off at its start.
    if (p.view.y < -half - kMargin) Finish(p);
  }
  if (age_ > kMaxAge) {
    for (Piece& p : pieces_) Finish(p);
  }
  std::erase_if(pieces_, [](const Piece& p) { return !p.object.Get(); });
}

}  // namespace rr
