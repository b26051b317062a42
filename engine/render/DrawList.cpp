#include "engine/render/DrawList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <typeinfo>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Bits.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/render/Color.h"
#include "engine/render/Light.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/render/Shader.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Markup.h"
#include "engine/render/RenderContext.h"
#include "engine/render/Text.h"

namespace rr {
namespace {

// World text sorts above the playfield: notes, labels.
constexpr const char* kWorldTextLayer = "Effects";

uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) -> uint32_t {
    return i + k < s.size() ? (static_cast<unsigned char>(s[i + k]) & 0x3Fu) : 0u;
  };
  uint32_t cp;
  size_t len;
  if (b < 0x80) { cp = b; len = 1; }
  else if ((b & 0xE0) == 0xC0) { cp = ((b & 0x1Fu) << 6) | cont(1); len = 2; }
  else if ((b & 0xF0) == 0xE0) { cp = ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2); len = 3; }
  else if ((b & 0xF8) == 0xF0) { cp = ((b & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3); len = 4; }
  else { cp = 0xFFFD; len = 1; }
  i += len;
  return cp;
}

const Glyph* GlyphFor(const Font& font, uint32_t cp) {
  if (const Glyph* g = font.Find(cp)) return g;
  if (cp >= 'a' && cp <= 'z') return font.Find(cp - 'a' + 'A');
  return nullptr;
}

glm::vec2 Apply(const glm::mat4& m, float x, float y) {
  return glm::vec2(m[0][0] * x + m[1][0] * y + m[3][0], m[0][1] * x + m[1][1] * y + m[3][1]);
}

// Apply for DrawList::Rows: the same products.
template <class Rows>
glm::vec2 ApplyRows(const Rows& m, float x, float y) {
  return glm::vec2(m.col[0].x * x + m.col[1].x * y + m.col[3].x, m.col[0].y * x + m.col[1].y * y + m.col[3].y);
}

// The local matrix translate(p) * mat4_cast(q) * scale(s), by its columns: each
// product with the identity's zeros and ones leaves these values as they are.
struct Local {
  glm::vec3 col[3];
  glm::vec3 p;
  bool turned;  // false: no rotation, the columns are the scale's
};
Local LocalOf(const Transform& t) {
  const glm::quat q = t.localRotation();
  const glm::vec3 s = t.localScale();
  // q.w == 1 and x, y, z == 0 (either zero) as integer tests: the float compares
  // branch twice each, for NaN.
  const uint32_t zeros = (BitCast<uint32_t>(q.x) | BitCast<uint32_t>(q.y) | BitCast<uint32_t>(q.z)) << 1;
  if (BitCast<uint32_t>(q.w) == 0x3f800000u && zeros == 0) {
    return Local{{glm::vec3(s.x, 0, 0), glm::vec3(0, s.y, 0), glm::vec3(0, 0, s.z)}, t.localPosition(), false};
  }
  const glm::mat3 r = glm::mat3_cast(q);
  return Local{{r[0] * s.x, r[1] * s.y, r[2] * s.z}, t.localPosition(), true};
}

}  // namespace

bool DrawsBefore(const DrawKey& a, const DrawKey& b) {
  if (a.layer != b.layer) return a.layer < b.layer;
  if (a.order != b.order) return a.order < b.order;
  if (a.depth != b.depth) return a.depth > b.depth;
  return a.sequence < b.sequence;
}

void DrawList::Begin() {
  // Quads are written into lent room, else into room made once a pass, as much as
  // the most a pass has written; the pass's end cuts the list to what was written.
  inLent_ = lent_ != nullptr;
  if (inLent_) {
    vertices.clear();
    out_ = lent_;
    room_ = lentRoom_;
  } else {
    vertices.resize(peak_);
    out_ = vertices.data();
    room_ = vertices.size();
  }
  lent_ = nullptr;
  lentRoom_ = 0;
  used_ = 0;
  batches.clear();
  items_.clear();
  meshes.clear();
  light = nullptr;
  // A new pass forgets the last one's matrices; at the counter's wrap, clear them.
  if (++pass_ == 0) {
    memo_.Forget();
    rowsMemo_.Forget();
    affineMemo_.Forget();
    belowCanvas_.Forget();
    pass_ = 1;
  }
  memo_.count = 0;
  rowsMemo_.count = 0;
  affineMemo_.count = 0;
  lastParent_ = nullptr;
  lastAffineParent_ = nullptr;
  lastTextureKnown_ = false;
  belowCanvas_.count = 0;
}

void DrawList::End() {
  peak_ = std::max(peak_, used_);
  if (!inLent_) vertices.resize(used_);
}

void DrawList::Grow() {
  const size_t size = std::max<size_t>(1024, room_ * 2);
  if (inLent_) {
    vertices.assign(out_, out_ + used_);
    inLent_ = false;
  }
  vertices.resize(size);
  out_ = vertices.data();
  room_ = size;
}

template <class M>
size_t DrawList::Memo<M>::Slot(const GameObject* o, uint32_t pass) const {
  const size_t mask = entries.size() - 1;
  size_t i = (reinterpret_cast<uintptr_t>(o) >> 4) & mask;
  while (entries[i].pass == pass && entries[i].object != o) i = (i + 1) & mask;
  return i;
}

template <class M>
const M* DrawList::Memo<M>::Find(const GameObject* o, uint32_t pass) const {
  if (entries.empty()) return nullptr;
  const Entry& e = entries[Slot(o, pass)];
  return e.pass == pass ? &e.world : nullptr;
}

template <class M>
const M& DrawList::Memo<M>::Add(const GameObject* o, uint32_t pass, const M& world) {
  if ((count + 1) * 2 > entries.size()) {
    // Grow, keeping this pass's entries.
    std::vector<Entry> old(std::max<size_t>(64, entries.size() * 2));
    old.swap(entries);
    for (const Entry& e : old)
      if (e.pass == pass) entries[Slot(e.object, pass)] = e;
  }
  Entry& e = entries[Slot(o, pass)];
  e = Entry{o, pass, world};
  ++count;
  return e.world;
}

template <class M>
void DrawList::Memo<M>::Forget() {
  for (Entry& e : entries) e = Entry{};
}

glm::mat4 DrawList::WorldOf(const GameObject& object) {
  const Transform& t = object.transform();
  const glm::mat4 local = glm::translate(glm::mat4(1), t.localPosition()) * glm::mat4_cast(t.localRotation()) *
                          glm::scale(glm::mat4(1), t.localScale());
  const GameObject* p = object.parent();
  if (!p) return local;
  const glm::mat4* parent = memo_.Find(p, pass_);
  if (!parent) parent = &memo_.Add(p, pass_, WorldOf(*p));
  return *parent * local;
}

DrawList::Rows DrawList::RowsOf(const GameObject& object, const glm::mat4* canvasFromWorld) {
  return canvasFromWorld ? CanvasRowsOf(object, *canvasFromWorld) : WorldRowsOf(object);
}

DrawList::Affine DrawList::AffineOf(const GameObject& object) {
  const Local l = LocalOf(object.transform());
  const GameObject* p = object.parent();
  if (!p) return Affine{{l.col[0], l.col[1], l.col[2], l.p}};
  if (p != lastAffineParent_) {
    const Affine* found = affineMemo_.Find(p, pass_);
    lastAffineParentRows_ = found ? *found : affineMemo_.Add(p, pass_, AffineOf(*p));
    lastAffineParent_ = p;
  }
  // glm's mat4 product, column by column, summed in its order; the parent's row w
  // times the local columns' zeros (and the one of the last) is left out.
  const glm::vec3* a = lastAffineParentRows_.col;
  Affine w;
  if (l.turned) {
    for (int j = 0; j < 3; ++j) w.col[j] = a[0] * l.col[j].x + a[1] * l.col[j].y + a[2] * l.col[j].z;
  } else {
    for (int j = 0; j < 3; ++j) w.col[j] = a[j] * l.col[j][j];
  }
  w.col[3] = a[0] * l.p.x + a[1] * l.p.y + a[2] * l.p.z + a[3];
  return w;
}

DrawList::Rows DrawList::CanvasRowsOf(const GameObject& object, const glm::mat4& canvasFromWorld) {
  const Affine w = AffineOf(object);
  const glm::vec2 a[4] = {glm::vec2(canvasFromWorld[0]), glm::vec2(canvasFromWorld[1]), glm::vec2(canvasFromWorld[2]),
                          glm::vec2(canvasFromWorld[3])};
  // canvasFromWorld * world: the world's row w is 0, 0, 0 under the first three
  // columns and 1 under the last.
  Rows r;
  for (int j = 0; j < 3; ++j) r.col[j] = a[0] * w.col[j].x + a[1] * w.col[j].y + a[2] * w.col[j].z;
  r.col[3] = a[0] * w.col[3].x + a[1] * w.col[3].y + a[2] * w.col[3].z + a[3];
  return r;
}

DrawList::Rows DrawList::WorldRowsOf(const GameObject& object) {
  const Local l = LocalOf(object.transform());
  const GameObject* p = object.parent();
  if (!p) return Rows{{glm::vec2(l.col[0]), glm::vec2(l.col[1]), glm::vec2(l.col[2]), glm::vec2(l.p)}};
  // Siblings mostly draw one after another: the last parent's rows are kept at hand.
  if (p != lastParent_) {
    const Rows* found = rowsMemo_.Find(p, pass_);
    lastParentRows_ = found ? *found : rowsMemo_.Add(p, pass_, WorldRowsOf(*p));
    lastParent_ = p;
  }
  const Rows* parent = &lastParentRows_;
  // glm's mat4 product, column by column, summed in its order.
  const glm::vec2* a = parent->col;
  Rows w;
  if (l.turned) {
    for (int j = 0; j < 3; ++j) w.col[j] = a[0] * l.col[j].x + a[1] * l.col[j].y + a[2] * l.col[j].z;
  } else {
    for (int j = 0; j < 3; ++j) w.col[j] = a[j] * l.col[j][j];  // the other terms are zeros
  }
  w.col[3] = a[0] * l.p.x + a[1] * l.p.y + a[2] * l.p.z + a[3];
  return w;
}

void DrawList::BuildWorld(Scene& scene, const Camera& camera) {
  Begin();
  render_ = scene.services.render;
  canvases_.clear();
  const glm::vec3 eye = camera.transform().position(), fwd = camera.transform().forward();
  uint32_t seq = 0;
  // The scene keeps the drawable classes' components in their own list.
  for (const uint32_t type : {ComponentTypeId<SpriteRenderer>(), ComponentTypeId<LineRenderer>(),
                              ComponentTypeId<Text>(), ComponentTypeId<Canvas>(), ComponentTypeId<MeshRenderer>(),
                              ComponentTypeId<SkinnedMeshRenderer>(), ComponentTypeId<Light>()})
    scene.Follow(type);
  scene.ForEachLiveFollowed([&](Component& c) { Collect(c, eye, fwd, seq); });
  // What is below a canvas draws in the canvas's pass. Those objects are marked from the
  // canvases down (active ones only: the rest draws nothing), rather than every item
  // walking its parents.
  for (const Canvas* c : canvases_) MarkBelow(c->gameObject());
  auto below = [&](const Component& c) { return !canvases_.empty() && belowCanvas_.Find(&c.gameObject(), pass_); };
  if (!canvases_.empty()) std::erase_if(meshes, [&](const MeshDraw& m) { return below(*m.renderer); });
  // DrawsBefore as two integer comparisons: the key's fields packed in its order,
  // the item's place (its sequence) last.
  order_.clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    const DrawKey& k = items_[i].key;
    if (below(*items_[i].component)) continue;
    const uint32_t depthBits = BitCast<uint32_t>(k.depth + 0.0f);  // -0 as +0: they compare equal
    const uint32_t ascending = (depthBits & 0x80000000u) ? ~depthBits : (depthBits | 0x80000000u);
    const uint64_t high = (static_cast<uint64_t>(static_cast<uint32_t>(k.layer) ^ 0x80000000u) << 32) |
                          (static_cast<uint32_t>(k.order) ^ 0x80000000u);
    order_.push_back(SortEntry{high, (static_cast<uint64_t>(~ascending) << 32) | i});
  }
  SortOrder();
  for (const SortEntry& e : order_) Emit(items_[static_cast<uint32_t>(e.low)], nullptr);
  End();
}

void DrawList::SortOrder() {
  // A frame has a few layer and order pairs: each entry goes to its pair's run, the
  // runs in order, each in the entries' order (their place in items_ rising), and only
  // a run whose depths are not already farther first is sorted. No two entries compare
  // equal, so this is the order std::sort gives the whole list.
  auto byKey = [](const SortEntry& a, const SortEntry& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; };
  runs_.clear();
  runOf_.resize(order_.size());
  uint8_t last = 0;
  for (size_t i = 0; i < order_.size(); ++i) {
    const uint64_t high = order_[i].high;
    if (runs_.empty() || runs_[last].high != high) {
      size_t r = 0;
      while (r < runs_.size() && runs_[r].high != high) ++r;
      if (r == runs_.size()) {
        if (runs_.size() == kMaxRuns) {
          std::sort(order_.begin(), order_.end(), byKey);
          return;
        }
        runs_.push_back(Run{high, 0, 0});
      }
      last = static_cast<uint8_t>(r);
    }
    ++runs_[last].count;
    runOf_[i] = last;
  }
  // Where each run starts: the runs by key, a handful.
  uint8_t byHigh[kMaxRuns];
  for (size_t r = 0; r < runs_.size(); ++r) {
    size_t j = r;
    for (; j > 0 && runs_[byHigh[j - 1]].high > runs_[r].high; --j) byHigh[j] = byHigh[j - 1];
    byHigh[j] = static_cast<uint8_t>(r);
  }
  uint32_t at = 0;
  for (size_t k = 0; k < runs_.size(); ++k) {
    runs_[byHigh[k]].start = at;
    at += runs_[byHigh[k]].count;
  }
  sorted_.resize(order_.size());
  for (size_t i = 0; i < order_.size(); ++i) sorted_[runs_[runOf_[i]].start++] = order_[i];
  order_.swap(sorted_);
  for (const Run& r : runs_) {  // start is now the run's end
    const auto end = order_.begin() + r.start, begin = end - r.count;
    if (!std::is_sorted(begin, end, byKey)) std::sort(begin, end, byKey);
  }
}

void DrawList::MarkBelow(const GameObject& object) {
  if (!object.activeSelf() || belowCanvas_.Find(&object, pass_)) return;
  belowCanvas_.Add(&object, pass_, true);
  for (const GameObject* child : object.children()) MarkBelow(*child);
}

DrawList::Kind DrawList::KindOf(const Component& c) {
  const std::type_info& t = typeid(c);
  KindEntry& e = kinds_[(reinterpret_cast<uintptr_t>(&t) * 0x9E3779B97F4A7C15ull) >> 56];
  if (e.type == &t) return e.kind;
  Kind k = Kind::None;
  if (t == typeid(SpriteRenderer)) k = Kind::Sprite;
  else if (t == typeid(LineRenderer)) k = Kind::Line;
  else if (t == typeid(Text)) k = Kind::Text;
  else if (t == typeid(Canvas)) k = Kind::Canvas;
  else if (t == typeid(MeshRenderer) || t == typeid(SkinnedMeshRenderer)) k = Kind::Mesh;
  else if (t == typeid(Light)) k = Kind::Light;
  e = KindEntry{&t, k};
  return k;
}

int DrawList::LayerOf(const std::string& name) {
  // Neighbours in the list mostly share a layer: one comparison instead of a search.
  if (!layerKnown_ || name != lastLayerName_) {
    layerKnown_ = true;
    lastLayerName_ = name;  // a layer name fits the string's own room: no allocation
    lastLayer_ = SortingLayer::GetLayerValueFromName(name);
  }
  return lastLayer_;
}

void DrawList::Collect(Component& c, glm::vec3 eye, glm::vec3 fwd, uint32_t& seq) {
  Item item{{}, &c, Kind::Sprite};
  switch (KindOf(c)) {
    case Kind::Sprite: {
      const auto& sr = static_cast<const SpriteRenderer&>(c);
      if (!sr.sprite.valid() || sr.color.a <= 0) return;
      item.key.layer = LayerOf(sr.sortingLayerName);
      item.key.order = sr.sortingOrder;
      break;
    }
    case Kind::Line: {
      const auto& lr = static_cast<const LineRenderer&>(c);
      if (lr.positions.size() < 2) return;
      item.kind = Kind::Line;
      item.key.layer = SortingLayer::GetLayerValueFromName(lr.sortingLayerName);
      item.key.order = lr.sortingOrder;
      break;
    }
    case Kind::Text:
      if (!font || static_cast<const Text&>(c).text.empty()) return;
      item.kind = Kind::Text;
      item.key.layer = SortingLayer::GetLayerValueFromName(kWorldTextLayer);
      break;
    case Kind::Canvas:
      canvases_.push_back(static_cast<const Canvas*>(&c));
      return;
    case Kind::Mesh: {
      const auto& mr = static_cast<const MeshRenderer&>(c);
      if (mr.mesh && !mr.mesh->indices.empty() && mr.color.a > 0) meshes.push_back({&mr, WorldOf(c.gameObject())});
      return;
    }
    case Kind::Light:
      if (!light) light = static_cast<const Light*>(&c);
      return;
    case Kind::None:
      return;
  }
  item.key.depth = glm::dot(c.transform().position() - eye, fwd);
  item.key.sequence = seq++;
  items_.push_back(item);
}

void DrawList::BuildCanvas(const Canvas& canvas) {
  Begin();
  render_ = canvas.scene().services.render;
  const glm::mat4 canvasFromWorld = glm::inverse(WorldOf(canvas.gameObject()));
  CollectCanvas(canvas.gameObject(), canvasFromWorld);
  End();
}

void DrawList::CollectCanvas(const GameObject& object, const glm::mat4& canvasFromWorld) {
  if (!object.activeSelf()) return;
  for (const auto& cp : object.components()) {
    const Component& c = *cp;
    if (!c.enabled() || object.destroyPending()) continue;
    const Kind k = KindOf(c);
    if (k == Kind::Sprite) {
      const auto& sr = static_cast<const SpriteRenderer&>(c);
      if (sr.sprite.valid() && sr.color.a > 0) EmitSprite(c, &canvasFromWorld);
    } else if (k == Kind::Line) {
      if (static_cast<const LineRenderer&>(c).positions.size() >= 2) EmitLine(c, &canvasFromWorld);
    } else if (k == Kind::Text) {
      if (font) EmitText(c, &canvasFromWorld);
    }
  }
  for (const GameObject* child : object.children()) CollectCanvas(*child, canvasFromWorld);
}

void DrawList::Emit(const Item& item, const glm::mat4* canvasFromWorld) {
  switch (item.kind) {
    case Kind::Sprite: EmitSprite(*item.component, canvasFromWorld); break;
    case Kind::Line: EmitLine(*item.component, canvasFromWorld); break;
    case Kind::Text: EmitText(*item.component, canvasFromWorld); break;
    default: break;
  }
}

__attribute__((noinline)) void DrawList::NewBatch(int texture) {
  if (batches.empty() || batches.back().texture != texture) {
    batches.push_back(DrawBatch{texture, static_cast<uint32_t>(used_ / 4), 0});
  }
  if (used_ + 4 > room_) Grow();
}

SpriteVertex* DrawList::Quad(int texture) {
  if (batches.empty() || batches.back().texture != texture || used_ + 4 > room_) NewBatch(texture);
  ++batches.back().quadCount;
  SpriteVertex* v = out_ + used_;
  used_ += 4;
  return v;
}

SpriteVertex* DrawList::Quads(int texture, size_t n) {
  if (n == 0) return out_ + used_;
  if (batches.empty() || batches.back().texture != texture) NewBatch(texture);
  while (used_ + 4 * n > room_) Grow();
  batches.back().quadCount += static_cast<uint32_t>(n);
  SpriteVertex* v = out_ + used_;
  used_ += 4 * n;
  return v;
}

void DrawList::Quad(int texture, const glm::vec2 (&p)[4], const glm::vec2 (&uv)[4], const uint32_t (&col)[4]) {
  SpriteVertex* v = Quad(texture);
  for (int i = 0; i < 4; ++i) v[i] = SpriteVertex{p[i].x, p[i].y, uv[i].x, uv[i].y, col[i]};
}

void DrawList::EmitSprite(const Component& c, const glm::mat4* canvasFromWorld) {
  const auto& sr = static_cast<const SpriteRenderer&>(c);
  const Sprite& s = sr.sprite;
  if (s.texture != lastTextureId_ || !lastTextureKnown_) {
    lastTexture_ = render_ ? render_->GetTexture(s.texture) : nullptr;
    lastTextureId_ = s.texture;
    lastTextureKnown_ = true;
  }
  const Texture* tex = lastTexture_;
  if (!tex || tex->width <= 0 || tex->height <= 0) return;
  const Rows m = RowsOf(sr.gameObject(), canvasFromWorld);
  // Canvas sprites are laid out one sprite pixel per canvas unit.
  const float unit = canvasFromWorld ? 1.0f : 1.0f / (s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 1.0f);
  float x0 = -s.pivot.x * unit, x1 = (static_cast<float>(s.rect.z) - s.pivot.x) * unit;
  float y0 = -s.pivot.y * unit, y1 = (static_cast<float>(s.rect.w) - s.pivot.y) * unit;
  if (sr.flipX) { x0 = -x0; x1 = -x1; }
  if (sr.flipY) { y0 = -y0; y1 = -y1; }
  const float iw = 1.0f / static_cast<float>(tex->width), ih = 1.0f / static_cast<float>(tex->height);
  const float u0 = static_cast<float>(s.rect.x) * iw, u1 = static_cast<float>(s.rect.x + s.rect.z) * iw;
  const float vTop = static_cast<float>(s.rect.y) * ih, vBottom = static_cast<float>(s.rect.y + s.rect.w) * ih;
  const glm::vec2 p[4] = {ApplyRows(m, x0, y0), ApplyRows(m, x1, y0), ApplyRows(m, x1, y1), ApplyRows(m, x0, y1)};
  const uint32_t col = PackColor(sr.color);
  SpriteVertex* v = Quad(s.texture);
  v[0] = SpriteVertex{p[0].x, p[0].y, u0, vBottom, col};
  v[1] = SpriteVertex{p[1].x, p[1].y, u1, vBottom, col};
  v[2] = SpriteVertex{p[2].x, p[2].y, u1, vTop, col};
  v[3] = SpriteVertex{p[3].x, p[3].y, u0, vTop, col};
}

void DrawList::EmitLine(const Component& c, const glm::mat4* canvasFromWorld) {
  const auto& lr = static_cast<const LineRenderer&>(c);
  const size_t n = lr.positions.size();
  const float half = lr.widthMultiplier * 0.5f;
  auto point = [&](size_t i) {
    const glm::vec3 w = lr.positions[i];
    return canvasFromWorld ? Apply(*canvasFromWorld, w.x, w.y) : glm::vec2(w);
  };
  // The normal at a point, from its neighbours (itself at the ends).
  auto normal = [half](glm::vec2 a, glm::vec2 b) {
    glm::vec2 d = b - a;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    d = len > 0 ? d / len : glm::vec2(1, 0);
    return glm::vec2(-d.y, d.x) * half;
  };
  static const Shader* const unlit = Shader::Find("Unlit/VertexColor");
  const glm::vec4 tint = lr.material.shader == unlit ? glm::vec4(1) : lr.material.color;
  // One colour along the line: the blend adds exact zeros.
  const bool oneColor = lr.startColor == lr.endColor;
  glm::vec2 pa = point(0), pb = point(1);
  glm::vec2 na = normal(pa, pb);
  uint32_t ca = PackColor(lr.startColor * tint);
  for (size_t i = 1; i < n; ++i) {
    const glm::vec2 next = i + 1 < n ? point(i + 1) : pb;
    const glm::vec2 nb = normal(pa, next);
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    const uint32_t cb = oneColor ? ca : PackColor((lr.startColor + (lr.endColor - lr.startColor) * t) * tint);
    SpriteVertex* v = Quad(Texture::kWhite);
    const glm::vec2 p[4] = {pa - na, pb - nb, pb + nb, pa + na};
    const uint32_t cols[4] = {ca, cb, cb, ca};
    for (int k = 0; k < 4; ++k) v[k] = SpriteVertex{p[k].x, p[k].y, 0.5f, 0.5f, cols[k]};
    pa = pb;
    pb = next;
    na = nb;
    ca = cb;
  }
}

namespace {

// Where a tab leaves the pen: at the text's column when short of it, else where it was.
float Tab(const Text& text, const Font& f, float x) {
  if (text.tabStop <= 0) return x + static_cast<float>(f.spaceAdvance);
  return std::max(x, text.tabStop);
}

}  // namespace

DrawList::TextMemo& DrawList::TextMemoOf(const Component& text) {
  if (textMemos_.empty()) {
    textMemos_.resize(kTextMemos);
    for (TextMemo& m : textMemos_) m.string.reserve(kTextRoom);
    textVertices_.resize(kTextVertices);
  }
  static_assert(kTextMemos == 128);
  return textMemos_[(reinterpret_cast<uintptr_t>(&text) * 0x9E3779B97F4A7C15ull) >> 57];
}

bool DrawList::KeepRoom(TextMemo& m, size_t count) {
  if (count > kTextVertices) return false;
  if (m.room < count) {
    if (textVerticesUsed_ + count > kTextVertices) {  // full: every text starts again
      for (TextMemo& e : textMemos_) {
        e.text = nullptr;
        e.room = 0;
      }
      textVerticesUsed_ = 0;
    }
    m.first = static_cast<uint32_t>(textVerticesUsed_);
    m.room = static_cast<uint32_t>(count);
    textVerticesUsed_ += count;
  }
  return true;
}

void DrawList::EmitText(const Component& c, const glm::mat4* canvasFromWorld) {
  const auto& text = static_cast<const Text&>(c);
  const Font& f = *font;
  const Texture* tex = render_ ? render_->GetTexture(f.texture) : nullptr;
  if (!tex || text.text.empty()) return;
  const std::string_view s = text.text;
  float ppu = canvasFromWorld ? 0.0f : render_->GetGlobalFloat("PIXELS_PER_UNIT");  // canvas text: not needed
  if (ppu <= 0) ppu = 20;
  const float unit = text.fontSize * (canvasFromWorld ? 1.0f : 1.0f / ppu);
  Rows m = RowsOf(text.gameObject(), canvasFromWorld);
  // The text's origin on a whole (canvas or art) pixel: between two, each glyph
  // column samples the font at its edge and columns double or vanish.
  const float grid = canvasFromWorld ? 1.0f : ppu;
  m.col[3].x = std::round(m.col[3].x * grid) / grid;
  m.col[3].y = std::round(m.col[3].y * grid) / grid;

  // A canvas text made from the same as last time is copied from its memo.
  TextMemo* memo = nullptr;
  TextLook look;
  if (canvasFromWorld && s.size() <= kTextRoom) {
    std::memset(&look, 0, sizeof look);  // compared whole, padding included
    look.font = &f;
    look.texture = tex;
    look.textureWidth = tex->width;
    look.textureHeight = tex->height;
    const float rows[8] = {m.col[0].x, m.col[0].y, m.col[1].x, m.col[1].y, m.col[3].x, m.col[3].y, 0, 0};
    std::memcpy(look.rows, rows, sizeof rows);
    std::memcpy(look.color, &text.color, sizeof look.color);
    std::memcpy(look.outlineColor, &text.outlineColor, sizeof look.outlineColor);
    look.fontSize = text.fontSize;
    look.tabStop = text.tabStop;
    look.richText = text.richText;
    look.outline = text.outline;
    look.align = static_cast<uint8_t>(text.align);
    memo = &TextMemoOf(c);
    const SlotTable::Id id = c.slotId();
    if (memo->text == &c && memo->slot == id.index && memo->generation == id.generation &&
        std::memcmp(&memo->look, &look, sizeof look) == 0 && memo->string == s) {
      if (memo->count > 0)
        std::memcpy(Quads(f.texture, memo->count / 4), textVertices_.data() + memo->first,
                    memo->count * sizeof(SpriteVertex));
      return;
    }
  }

  // One read of the string: line widths in font pixels, for the alignment, and
  // what each code point does, which every pass below (nine for an outline) replays.
  float lineWidths[64];
  int lines = 0;
  size_t glyphCount = 0;
  textOps_.clear();
  if (textOps_.capacity() == 0) textOps_.reserve(1024);  // a screenful: warm frames never grow it
  {
    float w = 0;
    MarkupState state;
    const uint32_t base = PackColor(text.color);
    for (size_t i = 0; i < s.size();) {
      if (text.richText) {
        if (const size_t n = MarkupTagAt(s, i, state)) { i += n; continue; }
      }
      const uint32_t cp = NextCodePoint(s, i);
      if (cp == '\n') {
        if (lines < 63) lineWidths[lines++] = w;
        w = 0;
        textOps_.push_back(TextOp{nullptr, 0, TextOp::kNewLine});
        continue;
      }
      if (cp == '\t') {
        w = Tab(text, f, w);
        textOps_.push_back(TextOp{nullptr, 0, TextOp::kTab});
        continue;
      }
      const Glyph* g = GlyphFor(f, cp);
      w += static_cast<float>(g ? g->advance : f.spaceAdvance);
      // Tagged glyphs take the tag's colour but keep the text's fade.
      const uint32_t col =
          !g ? 0 : state.colored() ? PackColor(glm::vec4(glm::vec3(state.color()), text.color.a)) : base;
      textOps_.push_back(TextOp{g, col, g ? TextOp::kGlyph : TextOp::kSpace});
      glyphCount += g ? 1 : 0;
    }
    lineWidths[lines++] = w;
  }

  // The quads go to the memo, then the list; texts in the world straight to the list.
  const size_t quads = glyphCount * (text.outline ? 9 : 1);
  if (memo && !KeepRoom(*memo, 4 * quads)) memo = nullptr;
  SpriteVertex* out = memo ? textVertices_.data() + memo->first : Quads(f.texture, quads);
  const float iw = 1.0f / static_cast<float>(tex->width), ih = 1.0f / static_cast<float>(tex->height);
  const float lineHeight = static_cast<float>(f.height + f.spacing);
  float top = lineHeight * static_cast<float>(lines) * 0.5f;
  auto lineStart = [&](int line) {
    const float w = lineWidths[std::min(line, lines - 1)] - static_cast<float>(f.spacing);
    switch (text.align) {
      case Text::Align::Left: return 0.0f;
      case Text::Align::Right: return -w;
      default: return std::floor(-w * 0.5f);  // whole pixels keep glyphs crisp
    }
  };
  top = std::floor(top);
  // One pass of the glyphs, moved by (dx, dy) font pixels; an outline pass
  // draws them all in one colour, one pixel out in each of eight directions.
  SpriteVertex* v = out;
  auto glyphs = [&](float dx, float dy, const uint32_t* outline) {
    int line = 0;
    float from = lineStart(0) + dx;  // where the current line starts
    float x = from;
    float y = top + dy;
    for (const TextOp& op : textOps_) {
      switch (op.kind) {
        case TextOp::kNewLine:
          ++line;
          from = lineStart(line) + dx;
          x = from;
          y -= lineHeight;
          continue;
        case TextOp::kTab:
          x = Tab(text, f, x - from) + from;
          continue;
        case TextOp::kSpace:
          x += static_cast<float>(f.spaceAdvance);
          continue;
        case TextOp::kGlyph:
          break;
      }
      const Glyph* g = op.glyph;
      const float gx0 = x * unit, gx1 = (x + static_cast<float>(g->rect.z)) * unit;
      const float gy1 = y * unit, gy0 = (y - static_cast<float>(g->rect.w)) * unit;
      const glm::vec2 p[4] = {ApplyRows(m, gx0, gy0), ApplyRows(m, gx1, gy0), ApplyRows(m, gx1, gy1),
                              ApplyRows(m, gx0, gy1)};
      const float u0 = static_cast<float>(g->rect.x) * iw, u1 = static_cast<float>(g->rect.x + g->rect.z) * iw;
      const float vt = static_cast<float>(g->rect.y) * ih, vb = static_cast<float>(g->rect.y + g->rect.w) * ih;
      const uint32_t col = outline ? *outline : op.color;
      v[0] = SpriteVertex{p[0].x, p[0].y, u0, vb, col};
      v[1] = SpriteVertex{p[1].x, p[1].y, u1, vb, col};
      v[2] = SpriteVertex{p[2].x, p[2].y, u1, vt, col};
      v[3] = SpriteVertex{p[3].x, p[3].y, u0, vt, col};
      v += 4;
      x += static_cast<float>(g->advance);
    }
  };
  if (text.outline) {
    const uint32_t ring = PackColor(glm::vec4(glm::vec3(text.outlineColor), text.outlineColor.a * text.color.a));
    for (int oy = -1; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox)
        if (ox != 0 || oy != 0) glyphs(static_cast<float>(ox) / text.fontSize, static_cast<float>(oy) / text.fontSize, &ring);
  }
  glyphs(0, 0, nullptr);
  if (memo) {
    const SlotTable::Id id = c.slotId();
    memo->text = &c;
    memo->slot = id.index;
    memo->generation = id.generation;
    std::memcpy(&memo->look, &look, sizeof look);  // padding too
    memo->string.assign(s);
    memo->count = static_cast<uint32_t>(4 * quads);
    if (quads > 0) std::memcpy(Quads(f.texture, quads), out, 4 * quads * sizeof(SpriteVertex));
  }
}

}  // namespace rr
