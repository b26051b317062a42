/*
 * Builds small scenes, runs DrawList over them without a graphics device and inspects the vertices
 * and batches it leaves behind. BuildWorld takes a scene and a camera, fills the list with world
 * sprites, lines and texts, and collects the canvases it meets. BuildCanvas then fills a second
 * list from one of those canvases. Most checks rest on four vertices per quad, starting at the
 * bottom left, with the top right at index 2. Expected values come from DrawsBefore, from
 * Transform's own matrices or from a second list built another way.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/render/Color.h"
#include "engine/render/DrawList.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "engine/render/RenderContext.h"

namespace rr {
namespace {

// The returned number is what sprites, fonts and batches name the texture by. The cast comes
// before the multiplication so that the byte count is worked out in size_t.
int MakeTexture(RenderContext& render, int w, int h) {
  auto t = std::make_unique<Texture>();
  t->width = w;
  t->height = h;
  t->pixels.assign(static_cast<size_t>(w) * h * 4, 255);
  return render.RegisterTexture(std::move(t));
}

// Each renderer gets a distinct red value so the emitted quads can be told apart.
glm::vec4 Tag(int i) { return {static_cast<float>(i) / 255.0f, 0, 0, 1}; }
// Red sits in the low byte of the packed colour, so Tag(7) reads back as 7. Tags have to stay
// within 0 to 255.
int TagOf(const SpriteVertex& v) { return static_cast<int>(v.color & 0xFF); }

// Shared scene with a camera at z = -10, so an object at z is z + 10 away from it.
struct DrawListTest : ::testing::Test {
  RenderContext render;
  // The scene holds a pointer to render, so render is declared first: it is built before the scene
  // and destroyed after it.
  Scene scene{Services{.render = &render}};
  Camera* cam = nullptr;
  int texA = MakeTexture(render, 64, 64);
  int texB = MakeTexture(render, 32, 32);
  void SetUp() override {
    Log::SetQuiet(true);
    Scene::BuildScope b(scene);
    GameObject* c = scene.CreateObject("Main Camera");
    c->tag = "MainCamera";
    c->transform().SetPosition({0, 0, -10});
    cam = c->AddComponent<Camera>();
  }
  // The sprite is 16 × 20 pixels at 20 per unit, so 0.8 × 1 units, with its pivot at the bottom
  // centre. Position is local: under a parent, z counts from that parent.
  SpriteRenderer* AddSprite(int tag, int texture, const char* layer, int order, float z,
                            GameObject* parent = nullptr) {
    Scene::BuildScope b(scene);
    GameObject* o = scene.CreateObject("s", parent);
    o->transform().SetLocalPosition({0, 0, z});
    auto* sr = o->AddComponent<SpriteRenderer>();
    sr->sprite = Sprite{texture, {0, 0, 16, 20}, {8, 0}, 20};
    sr->color = Tag(tag);
    sr->sortingLayerName = layer;
    sr->sortingOrder = order;
    return sr;
  }
  std::vector<int> Order(const DrawList& list) {
    std::vector<int> tags;
    // The first vertex of each quad is enough, since a sprite's four corners share one colour.
    for (size_t q = 0; q < list.quadCount(); ++q) tags.push_back(TagOf(list.vertices[q * 4]));
    return tags;
  }
};

// In each of the first three cases the later fields argue for the opposite answer, so a comparison
// that looks at them too early fails.
TEST(DrawKey, SortsByLayerThenOrderThenFartherFirstThenCreation) {
  const struct {
    DrawKey a, b;
    bool before;
  } cases[] = {
      {{0, 5, 1, 9}, {1, -5, 9, 0}, true},    // layer wins
      {{2, -1, 1, 9}, {2, 0, 9, 0}, true},    // then order
      {{2, 0, 9.1f, 9}, {2, 0, 9.0f, 0}, true},  // then the farther one
      {{2, 0, 9, 3}, {2, 0, 9, 4}, true},     // then creation
      {{2, 0, 9, 4}, {2, 0, 9, 4}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DrawsBefore(c.a, c.b), c.before);
    // Two keys must not both come before each other, and a key must not come before itself.
    // std::sort relies on both.
    if (c.before) {
      EXPECT_FALSE(DrawsBefore(c.b, c.a));
    }
  }
}

TEST_F(DrawListTest, DrawsBackToFrontAndBatchesRunsOfOneTexture) {
  const int player = SortingLayer::GetLayerValueFromName("Player");
  // The expected order below only holds while Player ranks above Default.
  ASSERT_GT(player, SortingLayer::GetLayerValueFromName("Default"));
  AddSprite(1, texA, "Player", 0, -1.21f);  // the character: on top of the playfield
  AddSprite(2, texA, "Default", 0, -1.0f);  // ladder
  AddSprite(3, texA, "Default", 0, -1.1f);  // coin: nearer the camera than the ladder
  AddSprite(4, texB, "Default", -1, -1.0f); // behind both, other texture
  AddSprite(5, texA, "Background", 7, 0);
  AddSprite(6, texA, "Default", 0, -1.0f);  // same key as 2: creation order
  AddSprite(7, texA, "NoSuchLayer", 0, -1.0f);  // unknown layers draw as Default
  SpriteRenderer* off = AddSprite(8, texA, "UI", 0, 0);
  off->SetEnabled(false);
  SpriteRenderer* empty = AddSprite(9, texA, "UI", 0, 0);
  // A default Sprite has no picture to draw, so like the disabled renderer above it must add no
  // quad.
  empty->sprite = Sprite{};

  DrawList list;
  list.BuildWorld(scene, *cam);
  // 5 is on the lowest layer despite its order of 7, and 4 follows with order -1. 2, 6 and 7 share
  // depth 9 and keep creation order, 3 is nearer at 8.9, and 1 is on the Player layer.
  EXPECT_EQ(Order(list), (std::vector<int>{5, 4, 2, 6, 7, 3, 1}));
  ASSERT_EQ(list.batches.size(), 3u);  // texA | texB | texA
  EXPECT_EQ(list.batches[0].texture, texA);
  EXPECT_EQ(list.batches[1].texture, texB);
  // Quads 2, 6, 7, 3 and 1 make the last run. The lone texA quad of the background cannot join
  // them, because the texB quad has to be drawn in between.
  EXPECT_EQ(list.batches[2].quadCount, 5u);
}

TEST_F(DrawListTest, ManySpritesDrawInDrawsBeforeOrder) {
  // Few layer and order pairs, some with depths out of creation order, then more pairs than
  // the draw list keeps runs for.
  const char* layers[] = {"Background", "Default", "Ladder", "Player", "Effects"};
  // A fixed seed gives the same scene on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are dropped before
    // taking the remainder.
    return (seed >> 8) % n;
  };
  std::vector<SpriteRenderer*> earlier;
  for (const uint32_t orders : {2u, 40u}) {
    // Sprites of the first round stay in the scene but must not draw, or the second round would
    // find 240 quads instead of 120.
    for (SpriteRenderer* sr : earlier) sr->SetEnabled(false);
    earlier.clear();
    std::vector<DrawKey> keys;
    for (int i = 0; i < 120; ++i) {
      // The first round has at most 2 layers × 2 orders = 4 pairs for 120 sprites, the second up
      // to 5 × 40 = 200.
      const char* layer = layers[next(orders == 2 ? 2 : 5)];
      const int order = static_cast<int>(next(orders)) - 1;
      // About a quarter of the sprites get a depth step from 0 to 1. The others share z = 0, where
      // only creation order can separate them.
      const float z = next(4) == 0 ? 0.25f * static_cast<float>(next(5)) : 0;
      earlier.push_back(AddSprite(i + 1, texA, layer, order, z));
      // The key is rebuilt from the outside: depth is measured from the camera at z = -10, and i
      // stands for creation order. Only the order within the round matters, not the scene's own
      // numbering.
      keys.push_back({SortingLayer::GetLayerValueFromName(layer), order, z + 10, static_cast<uint32_t>(i)});
    }
    std::vector<int> want(keys.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int>(i);
    // std::sort does not keep equal elements in order, but i makes each key different, so there is
    // just one right answer.
    std::sort(want.begin(), want.end(), [&](int a, int b) { return DrawsBefore(keys[a], keys[b]); });
    // Sprite i was given tag i + 1, so the sorted indices become tags here.
    for (int& t : want) ++t;
    DrawList list;
    list.BuildWorld(scene, *cam);
    EXPECT_EQ(Order(list), want) << orders;
  }
}

TEST_F(DrawListTest, SpriteQuadFollowsPivotPixelsPerUnitFlipAndParent) {
  GameObject* root = scene.CreateObject("root");
  root->transform().SetPosition({1, 2, 0});
  root->transform().SetLocalScale({2, 2, 1});
  SpriteRenderer* sr = AddSprite(1, texA, "Default", 0, 0, root);
  // The parent's scale applies to the child's offset: 1 + 2 × 0.5 = 2 in world x.
  sr->transform().SetLocalPosition({0.5f, 0, 0});
  DrawList list;
  list.BuildWorld(scene, *cam);
  ASSERT_EQ(list.quadCount(), 1u);
  // 16 × 20 pixels at 20 per unit, pivot at the bottom centre, scaled by 2, at (2, 2).
  const SpriteVertex* v = list.vertices.data();
  // Half the width is 8 / 20 × 2 = 0.8 to each side of the pivot. The height is 20 / 20 × 2 = 2,
  // upwards from y = 2 to 4.
  EXPECT_FLOAT_EQ(v[0].x, 2 - 0.8f);
  EXPECT_FLOAT_EQ(v[0].y, 2);
  EXPECT_FLOAT_EQ(v[2].x, 2 + 0.8f);
  EXPECT_FLOAT_EQ(v[2].y, 4);
  // The bottom-left corner samples the rect's bottom row (rows run top-down in the sheet).
  EXPECT_FLOAT_EQ(v[0].u, 0);
  // The rect starts at row 0 and is 20 rows high in a texture of 64, so its bottom edge is at 20 /
  // 64 and its top edge at 0.
  EXPECT_FLOAT_EQ(v[0].v, 20.0f / 64);
  EXPECT_FLOAT_EQ(v[2].v, 0);

  sr->flipX = true;
  list.BuildWorld(scene, *cam);
  EXPECT_FLOAT_EQ(list.vertices[0].x, 2 + 0.8f);  // mirrored about the object's origin
  // Flipping moves the corner and leaves its texture coordinate alone: vertex 0 is now on the
  // right but still samples the left edge.
  EXPECT_FLOAT_EQ(list.vertices[0].u, 0);
}

// The draw list works out world matrices itself, each parent once a pass: they
// must be Transform's own to the bit, for many parents and after things move.
TEST_F(DrawListTest, WorldCornersAreTheTransformsOwnThroughDeepAndWideTrees) {
  std::vector<GameObject*> parents;
  std::vector<SpriteRenderer*> sprites;
  for (int i = 0; i < 90; ++i) {
    GameObject* root = scene.CreateObject("root");
    root->transform().SetPosition({0.37f * static_cast<float>(i), -1.3f, 0});
    root->transform().SetLocalEulerAngles({0, 0, 7.0f * static_cast<float>(i)});
    // Unequal scale above a turned child shears it, so the world matrix cannot be put together
    // from a plain position, angle and scale.
    root->transform().SetLocalScale({1.5f, 0.75f, 1});
    GameObject* mid = scene.CreateObject("mid", root);
    mid->transform().SetLocalPosition({0.1f, 0.2f * static_cast<float>(i % 5), 0});
    mid->transform().SetLocalEulerAngles({0, 0, -33.3f});
    parents.push_back(root);
    parents.push_back(mid);
    // Two sprites share each middle object, so a parent matrix worked out for one is needed again
    // for the other.
    for (int k = 0; k < 2; ++k) {
      SpriteRenderer* sr = AddSprite(1, texA, "Default", 0, 0, mid);
      sr->transform().SetLocalPosition({0.3f * static_cast<float>(k), 0.7f, 0});
      sr->transform().SetLocalScale({1.0f + 0.1f * static_cast<float>(k), 1, 1});
      sprites.push_back(sr);
    }
  }
  DrawList list;
  auto expectTransformsCorners = [&] {
    list.BuildWorld(scene, *cam);
    // An ASSERT in here leaves only the lambda, not the whole test.
    ASSERT_EQ(list.quadCount(), sprites.size());
    std::vector<std::pair<float, float>> want, got;
    for (SpriteRenderer* sr : sprites) {
      const glm::mat4 m = sr->transform().localToWorld();
      const float unit = 1.0f / 20, x0 = -8.0f * unit, y0 = -0.0f * unit;  // the pivot's corner
      // The sprite's corners have local z = 0, so the matrix's third column adds nothing and is
      // left out.
      want.emplace_back(m[0][0] * x0 + m[1][0] * y0 + m[3][0], m[0][1] * x0 + m[1][1] * y0 + m[3][1]);
    }
    for (size_t q = 0; q < list.quadCount(); ++q) got.emplace_back(list.vertices[q * 4].x, list.vertices[q * 4].y);
    // Every sprite here has the same tag and cannot be told apart, so both corner lists are sorted
    // before they are compared.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);  // exact: the picture must not move by a bit
  };
  expectTransformsCorners();
  // Roots and middle objects alternate in the list, so a step of three moves some of each: 0 is a
  // root, 3 a middle object, 6 a root again.
  for (size_t i = 0; i < parents.size(); i += 3) parents[i]->transform().SetLocalPosition({0.5f, 2.25f, 0});
  expectTransformsCorners();  // moved parents are worked out again, not remembered
}

TEST_F(DrawListTest, LinesAndCanvasContentGoWhereTheyBelong) {
  {
    Scene::BuildScope b(scene);
    GameObject* line = scene.CreateObject("line");
    auto* lr = line->AddComponent<LineRenderer>();
    // Three points make two segments, each drawn as its own quad.
    lr->SetPositions(std::vector<glm::vec3>{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    lr->widthMultiplier = 0.5f;
    lr->startColor = {1, 0, 0, 1};
    lr->endColor = {0, 0, 1, 1};
    // The material's colour multiplies the line's: opaque red at the start comes out with alpha
    // 0.5.
    lr->material.color = {1, 1, 1, 0.5f};
    lr->sortingLayerName = "Background";
    GameObject* canvas = scene.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
  }
  AddSprite(1, texA, "Default", 0, 0);
  AddSprite(2, texA, "UI", 0, 0, scene.Find("Canvas"));
  DrawList world;
  world.BuildWorld(scene, *cam);
  // The sprite below the canvas adds nothing to the world pass. The canvas itself is handed on for
  // BuildCanvas.
  ASSERT_EQ(world.canvases().size(), 1u);
  ASSERT_EQ(world.quadCount(), 3u);  // two line segments, then the world sprite
  // Lines have no picture of their own and use the plain white texture, which keeps them in a
  // batch apart from the sprite.
  EXPECT_EQ(world.batches[0].texture, Texture::kWhite);
  EXPECT_EQ(world.batches[0].quadCount, 2u);
  EXPECT_FLOAT_EQ(world.vertices[0].y, -0.25f);
  EXPECT_FLOAT_EQ(world.vertices[3].y, 0.25f);
  EXPECT_EQ(world.vertices[0].color, PackColor({1, 0, 0, 0.5f}));
  // Vertices 4 to 7 belong to the second segment, and 5 is at its far end, where the end colour is
  // reached.
  EXPECT_EQ(world.vertices[5].color, PackColor({0, 0, 1, 0.5f}));
  EXPECT_EQ(TagOf(world.vertices[8]), 1);

  DrawList ui;
  ui.BuildCanvas(*world.canvases()[0]);
  ASSERT_EQ(ui.quadCount(), 1u);
  EXPECT_EQ(TagOf(ui.vertices[0]), 2);
  // The right edge is 16 - 8 = 8 pixels from the pivot. In the world pass the same edge would be
  // at 8 / 20 = 0.4.
  EXPECT_FLOAT_EQ(ui.vertices[2].x, 8);  // canvas units: one sprite pixel each
}

// Canvas content is placed by canvasFromWorld * world, worked out from the rows
// that matter: the corners must be the full matrices' to the bit.
TEST_F(DrawListTest, CanvasCornersAreTheFullMatricesOwnThroughTurnedAndScaledTrees) {
  GameObject* canvas;
  std::vector<SpriteRenderer*> sprites;
  {
    Scene::BuildScope b(scene);
    canvas = scene.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->transform().SetPosition({3.3f, -1.7f, 100});
    canvas->transform().SetLocalScale({0.013f, 0.013f, 1});
    canvas->transform().SetLocalEulerAngles({10, 20, 5});  // a world canvas, turned: every term counts
  }
  for (int i = 0; i < 12; ++i) {
    GameObject* panel = scene.CreateObject("panel", canvas);
    panel->transform().SetLocalPosition({17.5f * static_cast<float>(i), -40.25f, 0});
    // Panels 0, 3, 6 and 9 stay unturned. Of the others, odd ones also turn about y, which brings
    // depth into the x and y results.
    if (i % 3) panel->transform().SetLocalEulerAngles({0, i % 2 ? 35.0f : 0.0f, 11.0f * static_cast<float>(i)});
    // Every fourth panel is mirrored by a negative scale.
    panel->transform().SetLocalScale({i % 4 ? 1.25f : -1.0f, 0.8f, 1});
    GameObject* row = scene.CreateObject("row", panel);
    row->transform().SetLocalPosition({0.5f, 3.0f * static_cast<float>(i), 0.25f});
    if (i % 2) row->transform().SetLocalEulerAngles({0, 0, -7.5f});
    for (int k = 0; k < 3; ++k) {
      // The row was created first under the panel, so its two sprites come before the one hanging
      // directly from the panel. Creation order is then also hierarchy order, and the comparison
      // below needs no sorting.
      SpriteRenderer* sr = AddSprite(1, texA, "UI", 0, 0, k == 2 ? panel : row);
      sr->transform().SetLocalPosition({1.1f * static_cast<float>(k), -0.3f, 0});
      if (k == 1) sr->transform().SetLocalScale({2, 0.5f, 1});
      sprites.push_back(sr);
    }
  }
  DrawList world, ui;
  world.BuildWorld(scene, *cam);
  ASSERT_EQ(world.canvases().size(), 1u);
  ui.BuildCanvas(*world.canvases()[0]);
  ASSERT_EQ(ui.quadCount(), sprites.size());
  // The inverse is taken once from the canvas's full matrix, so the expected corners are in the
  // canvas's own units whatever its position, turn and scale.
  const glm::mat4 canvasFromWorld = glm::inverse(canvas->transform().localToWorld());
  std::vector<std::pair<float, float>> want, got;
  for (SpriteRenderer* sr : sprites) {
    const glm::mat4 m = canvasFromWorld * sr->transform().localToWorld();
    // This corner is (8, 20), the quad's vertex 2. With both numbers non-zero, an error in either
    // the x or the y column shows up.
    const float x1 = 16 - 8.0f, y1 = 20;  // the corner across from the pivot's side, in canvas units
    want.emplace_back(m[0][0] * x1 + m[1][0] * y1 + m[3][0], m[0][1] * x1 + m[1][1] * y1 + m[3][1]);
  }
  for (size_t q = 0; q < ui.quadCount(); ++q) got.emplace_back(ui.vertices[q * 4 + 2].x, ui.vertices[q * 4 + 2].y);
  EXPECT_EQ(got, want);  // in hierarchy order, exact
}

// Canvas texts are copied from the last frame's quads while nothing they are made
// from has changed: after each change the pass must be what a fresh list makes.
TEST_F(DrawListTest, CanvasTextsKeptFromTheLastPassFollowEveryChange) {
  Font font;
  font.texture = texA;
  font.height = 9;
  font.spacing = 1;
  font.spaceAdvance = 3;
  // Neighbouring characters sample different columns: '2' is code 50 and gets 2, '3' gets 3. A
  // text copied by mistake therefore differs in u even when its length is the same. The space has
  // no glyph and only advances.
  for (char ch = '!'; ch <= '~'; ++ch) font.ascii[static_cast<size_t>(ch)] = Glyph{{ch % 8, 0, 5, 9}, 6, true};
  GameObject* canvas;
  std::vector<Text*> texts;
  {
    Scene::BuildScope b(scene);
    canvas = scene.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* panel = scene.CreateObject("panel", canvas);
    for (int i = 0; i < 5; ++i) {  // four outlined: long enough, they outgrow the kept room
      Text* t = scene.CreateObject("label", panel)->AddComponent<Text>();
      t->text = "SCORE 12";
      t->outline = i != 1;
      t->transform().SetLocalPosition({0, 20.0f * static_cast<float>(i), 0});
      texts.push_back(t);
    }
    AddSprite(3, texB, "UI", 0, 0, panel);  // another texture between texts: batches split
  }
  // Most changes touch only this first text, so the unchanged ones beside it have to stay right as
  // well.
  Text* t = texts[0];
  GameObject* panel = t->gameObject().parent();
  const std::string longText(300, 'W');
  // Changes add up and are not undone between cases, so their order matters: "tab stop" needs the
  // tab from the case before it, "mark-up shown as written" needs the tagged string, and "shown"
  // brings back what "hidden" removed.
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      {"string", [&] { t->text = "SCORE 13"; }},
      {"same length", [&] { t->text = "SCORE 31"; }},
      {"colour", [&] { t->color = {1, 0.5f, 0, 1}; }},
      {"fade", [&] { t->color.a = 0.25f; }},
      {"outline off", [&] { t->outline = false; }},
      {"outline on", [&] { t->outline = true; }},
      {"outline colour", [&] { t->outlineColor = {0, 0, 1, 1}; }},
      {"font size", [&] { t->fontSize = 2; }},
      {"align", [&] { t->align = Text::Align::Right; }},
      {"tab", [&] { t->text = "1\tA"; }},
      {"tab stop", [&] { t->tabStop = 30; }},
      {"mark-up", [&] { t->text = "A<color=#00ff00>B</color>"; }},
      {"mark-up shown as written", [&] { t->richText = false; }},
      {"moved", [&] { t->transform().SetLocalPosition({0.5f, -3, 0}); }},
      {"parent moved", [&] { panel->transform().SetLocalPosition({40, 2, 0}); }},
      {"parent turned", [&] { panel->transform().SetLocalEulerAngles({0, 0, 90}); }},
      {"hidden", [&] { t->gameObject().SetActive(false); }},
      {"shown", [&] { t->gameObject().SetActive(true); }},
      {"empty", [&] { t->text = ""; }},
      {"spaces only", [&] { t->text = "   "; }},
      {"longer than kept", [&] { t->text = longText; }},
      {"many long texts", [&] {
         // Four outlined texts of 127 glyphs at nine quads each, plus one plain text, come to 4 ×
         // 1143 + 127 = 4699 quads.
         for (Text* x : texts) x->text = std::string(127, 'M');
       }},
      {"back to short", [&] {
         // Shrinking again checks that no quads of the long texts stay behind.
         for (Text* x : texts) x->text = "OK";
       }},
  };
  auto same = [](const DrawList& a, const DrawList& b) {
    // Equal counts are checked first, so the loops below can index both lists by the length of
    // one.
    if (a.vertexCount() != b.vertexCount() || a.batches.size() != b.batches.size()) return false;
    for (size_t k = 0; k < a.vertexCount(); ++k) {
      const SpriteVertex &x = a.vertices[k], &y = b.vertices[k];
      if (x.x != y.x || x.y != y.y || x.u != y.u || x.v != y.v || x.color != y.color) return false;
    }
    for (size_t k = 0; k < a.batches.size(); ++k) {
      // Batches count too: right vertices under a wrong texture or range would still draw a wrong
      // picture.
      const DrawBatch &x = a.batches[k], &y = b.batches[k];
      if (x.texture != y.texture || x.firstQuad != y.firstQuad || x.quadCount != y.quadCount) return false;
    }
    return true;
  };
  DrawList world, kept;
  kept.font = &font;
  // The world pass is run once, only to get hold of the canvas. The later changes act on objects
  // below it and leave the canvas in place.
  world.BuildWorld(scene, *cam);
  ASSERT_EQ(world.canvases().size(), 1u);
  const Canvas& c = *world.canvases()[0];
  // A first pass gives the list something to keep before the first change.
  kept.BuildCanvas(c);
  for (const auto& k : cases) {
    k.change();
    for (int pass = 0; pass < 2; ++pass) {  // made, then copied
      // A new list has no earlier pass to copy from, so its result is the reference for the
      // long-lived one.
      DrawList fresh;
      fresh.font = &font;
      fresh.BuildCanvas(c);
      kept.BuildCanvas(c);
      EXPECT_TRUE(same(kept, fresh)) << k.what << ", pass " << pass;
    }
  }
}

TEST_F(DrawListTest, TextUsesTheFontAndItsColourTags) {
  Font font;
  font.texture = texA;
  font.height = 9;
  font.spacing = 1;
  font.spaceAdvance = 3;
  for (char ch : {'A', 'B'}) font.ascii[static_cast<size_t>(ch)] = Glyph{{ch == 'A' ? 0 : 5, 0, 5, 9}, 6, true};
  Text* text;
  {
    Scene::BuildScope b(scene);
    text = scene.CreateObject("label")->AddComponent<Text>();
    // Four glyphs are drawn: A, the tagged B, a as A, and the b between the angle brackets as B.
    text->text = "A<color=#00ff00>B</color> a<b>";
    text->color = {1, 1, 1, 0.5f};
  }
  DrawList list;
  list.font = &font;
  list.BuildWorld(scene, *cam);
  // A, B (tagged), a (drawn as A); "<b>" is not a colour tag and shows as written,
  // but the font has no '<' or '>', so those advance like spaces.
  ASSERT_EQ(list.quadCount(), 4u);
  EXPECT_EQ(list.vertices[0].color, PackColor({1, 1, 1, 0.5f}));
  // The tag replaces red, green and blue, while alpha stays with the text, so a fading text fades
  // its tagged parts too.
  EXPECT_EQ(list.vertices[4].color, PackColor({0, 1, 0, 0.5f}));
  // The third quad is past the closing tag and has the text's own colour again.
  EXPECT_EQ(list.vertices[8].color, PackColor({1, 1, 1, 0.5f}));
  EXPECT_EQ(list.batches.size(), 1u);
}

// A tab takes the text to its column, so names after ranks of one or two digits
// start at one x (they used to shift right from rank 10 on); an outline rings
// each glyph with eight copies one pixel out, drawn before it.
TEST_F(DrawListTest, TabsLineUpAColumnAndOutlinesRingEachGlyph) {
  Font font;
  font.texture = texA;
  font.height = 9;
  font.spaceAdvance = 3;
  for (char ch : {'0', '1', '9', 'A'}) font.ascii[static_cast<size_t>(ch)] = Glyph{{0, 0, 5, 9}, 6, true};
  // Each string gets a scene of its own, so the last quad in the list is surely that row's final
  // glyph. The shared render context keeps texA valid there.
  auto nameX = [&](const char* s, float tabStop) {
    Scene one{Services{.render = &render}};
    Camera* c = nullptr;
    {
      Scene::BuildScope b(one);
      GameObject* co = one.CreateObject("Main Camera");
      co->tag = "MainCamera";
      co->transform().SetPosition({0, 0, -10});
      c = co->AddComponent<Camera>();
      Text* t = one.CreateObject("row")->AddComponent<Text>();
      t->text = s;
      // Left alignment fixes where a row starts. With another alignment the row's width would move
      // the name as well.
      t->align = Text::Align::Left;
      t->tabStop = tabStop;
    }
    DrawList list;
    list.font = &font;
    list.BuildWorld(one, *c);
    return list.vertices[list.vertices.size() - 4].x;  // the last glyph's left edge
  };
  // Both ranks end before the first stop at 30, so the same three tabs bring the names to the same
  // column.
  EXPECT_EQ(nameX("9\t\t\tA", 30), nameX("10\t\t\tA", 30));
  EXPECT_NE(nameX("9\t\t\tA", 0), nameX("10\t\t\tA", 0)) << "without a column a tab is a space";

  Text* text;
  {
    Scene::BuildScope b(scene);
    text = scene.CreateObject("hud")->AddComponent<Text>();
    text->text = "A1";
    text->outline = true;
  }
  DrawList list;
  list.font = &font;
  list.BuildWorld(scene, *cam);
  // Two glyphs at eight outline copies plus one face each: 2 × 9 = 18.
  ASSERT_EQ(list.quadCount(), 18u);
  // Both rings come before either face, so the ring of one letter cannot cover its neighbour.
  for (size_t q = 0; q < 16; ++q) EXPECT_EQ(list.vertices[q * 4].color, PackColor(text->outlineColor));
  EXPECT_EQ(list.vertices[16 * 4].color, PackColor(text->color));
}

TEST_F(DrawListTest, OnlyPairedSixDigitColourTagsAreMarkup) {
  Font font;
  font.texture = texA;
  font.height = 9;
  font.spacing = 1;
  font.spaceAdvance = 3;
  // Every printable character except the space has a glyph here, so a tag shown as written can be
  // counted: "<b>A</b>" gives 8 quads.
  for (char ch = '!'; ch <= '~'; ++ch) font.ascii[static_cast<size_t>(ch)] = Glyph{{0, 0, 5, 9}, 6, true};
  Text* text;
  {
    Scene::BuildScope b(scene);
    text = scene.CreateObject("label")->AddComponent<Text>();
    text->color = {1, 1, 1, 1};
  }
  DrawList list;
  list.font = &font;
  const uint32_t white = PackColor({1, 1, 1, 1}), green = PackColor({0, 1, 0, 1});
  // An opening tag without its own closing tag stays text. In the string with two opening tags,
  // the first one's 15 characters and the A are written out in white, and only B, glyph 16, turns
  // green.
  const struct {
    const char* text;
    size_t glyphs;
    std::vector<size_t> green;  // indices of the glyphs drawn green
  } cases[] = {
      {"<b>A</b>", 8, {}},
      {"<color=red>A</color>", 20, {}},
      {"<color=#00ff00ff>A</color>", 26, {}},
      {"<color=#ff0000>A", 16, {}},
      {"</color>A", 9, {}},
      {"<color=#ff0000>A<color=#00ff00>B</color>", 17, {16}},
      {"A<color=#00ff00>BA</color>A", 4, {1, 2}},
  };
  for (const auto& c : cases) {
    text->text = c.text;
    list.BuildWorld(scene, *cam);
    // ASSERT, not EXPECT, because the loop below indexes the vertices by this count.
    ASSERT_EQ(list.quadCount(), c.glyphs) << c.text;
    for (size_t q = 0; q < c.glyphs; ++q) {
      const bool isGreen = std::find(c.green.begin(), c.green.end(), q) != c.green.end();
      EXPECT_EQ(list.vertices[q * 4].color, isGreen ? green : white) << c.text << " glyph " << q;
    }
  }
}

TEST_F(DrawListTest, LentRoomGetsTheSameQuadsAndBatchesAsTheList) {
  // Lent room too small (the pass moves to its own list partway), exactly enough, and more.
  for (int i = 0; i < 30; ++i) AddSprite(i, i % 4 == 0 ? texB : texA, i % 3 ? "Default" : "Effects", i % 5, 0);
  DrawList plain;
  plain.BuildWorld(scene, *cam);
  ASSERT_EQ(plain.quadCount(), 30u);
  auto same = [](const SpriteVertex& a, const SpriteVertex& b) {
    return a.x == b.x && a.y == b.y && a.u == b.u && a.v == b.v && a.color == b.color;
  };
  // Room is counted in vertices: 30 quads need 120. 4 holds a single quad and 44 holds 11, so both
  // run out partway.
  for (const size_t room : {size_t{4}, size_t{44}, size_t{120}, size_t{400}}) {
    std::vector<SpriteVertex> lent(room);
    DrawList list;
    list.Lend(lent.data(), lent.size());
    list.BuildWorld(scene, *cam);
    ASSERT_EQ(list.wroteLent(), room >= 120) << room;
    ASSERT_EQ(list.vertexCount(), plain.vertexCount()) << room;
    // The whole result is in one place or the other. After a move, the quads already written to
    // the lent room must be in the list's own vertices too.
    const SpriteVertex* v = list.wroteLent() ? lent.data() : list.vertices.data();
    for (size_t k = 0; k < plain.vertexCount(); ++k) ASSERT_TRUE(same(v[k], plain.vertices[k])) << room << " " << k;
    ASSERT_EQ(list.batches.size(), plain.batches.size()) << room;
    for (size_t k = 0; k < plain.batches.size(); ++k) {
      EXPECT_EQ(list.batches[k].texture, plain.batches[k].texture);
      EXPECT_EQ(list.batches[k].firstQuad, plain.batches[k].firstQuad);
      EXPECT_EQ(list.batches[k].quadCount, plain.batches[k].quadCount);
    }
    list.BuildWorld(scene, *cam);  // lent for one pass only
    EXPECT_FALSE(list.wroteLent());
    // With nothing lent, the second pass has to fill the list's own vertices completely.
    EXPECT_EQ(list.vertices.size(), plain.vertexCount());
  }
}

// Hue runs from 0 to 1 around the colour circle. At 2/3 blue is the full value 0.35, and the other
// two are 0.35 × (1 - 0.5) = 0.175.
TEST(Color, HsvToRgb) {
  const struct {
    float h, s, v;
    glm::vec4 rgb;
  } cases[] = {
      {2.0f / 3.0f, 0.5f, 0.35f, {0.175f, 0.175f, 0.35f, 1}},  // the background lines
      {0, 1, 1, {1, 0, 0, 1}},
      {1.0f / 3.0f, 1, 1, {0, 1, 0, 1}},
      {1, 1, 1, {1, 0, 0, 1}},  // hue wraps
      {0.5f, 0, 0.4f, {0.4f, 0.4f, 0.4f, 1}},
  };
  for (const auto& c : cases) {
    const glm::vec4 got = HsvToRgb(c.h, c.s, c.v);
    // The fourth component is compared as well: alpha is 1 for every colour. The tolerance allows
    // for rounding in hues such as 1/3.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.rgb[i], 1e-6f) << c.h << " " << i;
  }
}

}  // namespace
}  // namespace rr
