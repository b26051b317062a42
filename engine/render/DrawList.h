#pragma once
// What one camera pass draws, as plain data: quads (4 vertices each) already in
// world or canvas space, in draw order, grouped into batches that share a
// texture. Built without GL, so ordering and batching are testable headless and
// the GL device only uploads and issues one draw per batch. Buffers are reused:
// once a scene is warm, building a frame allocates nothing.
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include <glm/glm.hpp>

namespace rr {

class Scene;
class Camera;
class Canvas;
class Component;
class GameObject;
struct Font;
struct Glyph;
class Texture;
class MeshRenderer;
class Light;
class RenderContext;

// A mesh renderer the camera sees, with its object's world matrix. Meshes draw
// after the sprites, depth-tested against each other.
struct MeshDraw {
  const MeshRenderer* renderer = nullptr;
  glm::mat4 model{1};
};

struct SpriteVertex {
  float x, y;
  float u, v;
  uint32_t color;  // RGBA8, see PackColor
};

struct DrawBatch {
  int texture = 0;
  uint32_t firstQuad = 0;
  uint32_t quadCount = 0;
};

// Draw order of world renderers: sorting layer, then sorting order, then
// distance along the camera's view (farther first), then creation order.
struct DrawKey {
  int layer = 0;
  int order = 0;
  float depth = 0;
  uint32_t sequence = 0;
};
bool DrawsBefore(const DrawKey& a, const DrawKey& b);

class DrawList {
 public:
  const Font* font = nullptr;  // for Text; no font, no text

  // The renderers not below any canvas, as the camera sees them. Textures come
  // from the scene's render context; without one nothing is drawn.
  void BuildWorld(Scene& scene, const Camera& camera);
  // The renderers below a canvas, in hierarchy order, in canvas units.
  void BuildCanvas(const Canvas& canvas);

  // Memory lent for the next pass's vertices (the device's mapped vertex buffer): while
  // they fit, its quads go straight there and `vertices` stays empty; a pass that
  // outgrows it moves what it wrote into `vertices` and goes on there.
  void Lend(SpriteVertex* room, size_t count) {
    lent_ = room;
    lentRoom_ = count;
  }
  bool wroteLent() const { return inLent_; }  // the last pass's vertices are in the lent room
  size_t roomWanted() const { return peak_; }  // the most vertices any pass has written

  std::vector<SpriteVertex> vertices;  // the last pass's, unless it wrote into lent room
  std::vector<DrawBatch> batches;
  std::vector<MeshDraw> meshes;   // world passes only
  const Light* light = nullptr;   // the first live light met, if any
  size_t vertexCount() const { return used_; }
  size_t quadCount() const { return used_ / 4; }

  // Canvases met by the last BuildWorld, in creation order.
  const std::vector<const Canvas*>& canvases() const { return canvases_; }

 private:
  enum class Kind : uint8_t { Sprite, Line, Text, Canvas, Mesh, Light, None };
  struct Item {
    DrawKey key;
    const Component* component;
    Kind kind;
  };
  void Begin();
  void End();
  void Collect(Component& c, glm::vec3 eye, glm::vec3 fwd, uint32_t& sequence);
  void Emit(const Item& item, const glm::mat4* canvasFromWorld);
  void EmitSprite(const Component& c, const glm::mat4* canvasFromWorld);
  // Four vertices' room at the end of the list, in a batch of that texture.
  SpriteVertex* Quad(int texture);
  void NewBatch(int texture);  // and room in the vertex list
  void Grow();                 // more room: the list's own, the lent room's quads moved there
  void EmitLine(const Component& c, const glm::mat4* canvasFromWorld);
  void EmitText(const Component& c, const glm::mat4* canvasFromWorld);
  void Quad(int texture, const glm::vec2 (&p)[4], const glm::vec2 (&uv)[4], const uint32_t (&col)[4]);
  void CollectCanvas(const GameObject& object, const glm::mat4& canvasFromWorld);
  Kind KindOf(const Component& c);
  int LayerOf(const std::string& name);  // SortingLayer's value
  // The object's world matrix: Transform::localToWorld's products, each parent's
  // worked out once a pass rather than again for every child below it.
  glm::mat4 WorldOf(const GameObject& object);
  // Rows x and y of that matrix (by column), all that a world sprite's corners need
  // and all that a child's rows x and y need of its parent's: the same products,
  // less the terms that are exactly zero.
  struct Rows {
    glm::vec2 col[4];
  };
  Rows WorldRowsOf(const GameObject& object);
  // World rows, or in canvas units below a canvas.
  Rows RowsOf(const GameObject& object, const glm::mat4* canvasFromWorld);
  // Rows x, y and z of WorldOf (by column; row w is 0, 0, 0, 1): all that rows x and
  // y of canvasFromWorld * WorldOf need. The same products less the exactly zero terms.
  struct Affine {
    glm::vec3 col[4];
  };
  Affine AffineOf(const GameObject& object);
  Rows CanvasRowsOf(const GameObject& object, const glm::mat4& canvasFromWorld);
  // Room for n quads of that texture at the end of the list, as n calls of Quad would make.
  SpriteVertex* Quads(int texture, size_t n);

  // Per-pass memo of parents' matrices: open addressing, a power of two long.
  template <class M>
  struct Memo {
    struct Entry {
      const GameObject* object = nullptr;
      uint32_t pass = 0;  // valid in this pass only
      M world{};
    };
    std::vector<Entry> entries;
    size_t count = 0;
    const M* Find(const GameObject* o, uint32_t pass) const;
    const M& Add(const GameObject* o, uint32_t pass, const M& world);
    void Forget();  // at the pass counter's wrap
    size_t Slot(const GameObject* o, uint32_t pass) const;
  };

  const RenderContext* render_ = nullptr;  // the built scene's: textures and shader values
  size_t used_ = 0;                        // vertices written in this pass
  SpriteVertex* out_ = nullptr;            // where they go: vertices.data() or the lent room
  size_t room_ = 0;                        // out_'s size
  SpriteVertex* lent_ = nullptr;           // for the next pass
  size_t lentRoom_ = 0;
  bool inLent_ = false;                    // out_ is lent room
  size_t peak_ = 0;                        // the most any pass has written
  std::string lastLayerName_;              // LayerOf's last answer
  int lastLayer_ = 0;
  bool layerKnown_ = false;
  // A text's code points as its passes replay them: glyph, space (no glyph), tab, line break.
  struct TextOp {
    const Glyph* glyph;
    uint32_t color;  // the glyph's own, tags applied
    enum Kind : uint8_t { kGlyph, kSpace, kTab, kNewLine } kind;
  };
  std::vector<TextOp> textOps_;
  // Canvas texts mostly look as they did a frame ago: each one's quads are kept
  // with everything they were made from, and copied while all of it stays.
  struct TextLook {
    const void* font;
    const void* texture;
    int textureWidth, textureHeight;
    float rows[8];
    float color[4], outlineColor[4];
    float fontSize, tabStop;
    uint8_t richText, outline, align, unused;
  };
  struct TextMemo {
    const Component* text = nullptr;
    uint32_t slot = 0, generation = 0;  // the component's, so a new one at its address is told apart
    TextLook look{};
    std::string string;
    uint32_t first = 0, count = 0, room = 0;  // its vertices in textVertices_
  };
  static constexpr size_t kTextMemos = 128;          // by the component's address, hashed
  static constexpr size_t kTextVertices = 4 * 4096;  // made once, at the first canvas text
  std::vector<TextMemo> textMemos_;
  std::vector<SpriteVertex> textVertices_;
  size_t textVerticesUsed_ = 0;
  static constexpr size_t kTextRoom = 128;            // longer texts are made every time
  TextMemo& TextMemoOf(const Component& text);       // its place, which may hold another text
  bool KeepRoom(TextMemo& memo, size_t count);       // room for count vertices; false: too many
  std::vector<Item> items_;  // in collection order: items_[i].key.sequence == i
  struct SortEntry {
    uint64_t high, low;  // layer, order; depth (farther first), index in items_
  };
  std::vector<SortEntry> order_;
  void SortOrder();  // order_ by (high, low)
  struct Run {
    uint64_t high;
    uint32_t count, start;
  };
  static constexpr size_t kMaxRuns = 64;  // more pairs than this: one sort of the whole list
  std::vector<Run> runs_;
  std::vector<uint8_t> runOf_;
  std::vector<SortEntry> sorted_;
  std::vector<const Canvas*> canvases_;
  Memo<glm::mat4> memo_;
  Memo<Rows> rowsMemo_;
  Memo<Affine> affineMemo_;
  const GameObject* lastAffineParent_ = nullptr;  // AffineOf's, as for WorldRowsOf
  Affine lastAffineParentRows_{};
  const Texture* lastTexture_ = nullptr;  // EmitSprite's last texture in this pass
  int lastTextureId_ = 0;
  bool lastTextureKnown_ = false;
  const GameObject* lastParent_ = nullptr;  // WorldRowsOf's last parent in this pass, and its rows
  Rows lastParentRows_{};
  Memo<bool> belowCanvas_;  // the active objects at or below this pass's canvases
  void MarkBelow(const GameObject& object);
  uint32_t pass_ = 0;
  // typeid's == compares the names whenever the types differ, and most components
  // draw nothing: each type's kind is worked out once, then found by address.
  struct KindEntry {
    const std::type_info* type = nullptr;
    Kind kind = Kind::None;
  };
  KindEntry kinds_[256];  // by the type_info's address, hashed; a clash works it out again
};

}  // namespace rr
