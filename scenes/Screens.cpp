// The canvas and the seven screens. Canvas units are pixels of the game's low
// internal resolution (the pixel-art camera sets the scaler to match), so
// whole-unit positions keep the pixel font crisp at every window size.
#include "scenes/Screens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "audio_background/AudioController.h"
#include "camera/CameraScroller.h"
#include "camera/PixelArtCamera.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/audio/Mixer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture.h"
#include "engine/storage/Settings.h"
#include "engine/input/KeyBindings.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIBinding.h"
#include "engine/ui/UIRect.h"
#include "game/ComboMeter.h"
#include "game/GameManager.h"
#include "game/GameMode.h"
#include "game/LadderCallouts.h"
#include "online/Leaderboard.h"
#include "scenes/SceneData.h"

namespace rr {
namespace {

// A sprite cut into nine for frames of any size; border = left, top, right, bottom pixels.
struct Slice {
  Sprite sprite;
  glm::ivec4 border{3};
};

struct Style {
  float veilAlpha = 0.72f;
  glm::vec4 text{1}, dim{1}, gold{1};
  int buttonWidth = 110;
  int buttonHeight = 17;
  float rowScale = 0.12f;
  int listTop = 30;
  float canvasHeight = 320;  // the least the canvas is tall (the scaler expands)
  std::map<std::string, glm::ivec4> borders;
};

struct Builder {
  Scene& scene;
  GameManager& gm;
  const Atlas& atlas;
  Style style;
  GameMode* modes = nullptr;  // none: the classic world only, no choice on the title

  Slice GetSlice(const std::string& name) const {
    Slice s;
    s.sprite = atlas.GetSprite(name);
    if (auto it = style.borders.find(name); it != style.borders.end()) s.border = it->second;
    return s;
  }

  GameObject* Object(const std::string& name, GameObject* parent, glm::vec2 pos) {
    GameObject* o = scene.CreateObject(name, parent);
    o->transform().SetLocalPosition(glm::vec3(pos, 0));
    return o;
  }

  // Keeps an element at a fixed offset from a point of the screen's edge.
  void Anchor(GameObject* o, glm::vec2 anchor, glm::vec2 offset, glm::vec2 size = glm::vec2(0)) {
    auto* r = o->GetComponent<UIRect>();
    if (!r) r = o->AddComponent<UIRect>();
    r->anchored = true;
    r->anchor = anchor;
    r->anchoredPosition = offset;
    if (size.x > 0) r->size = size;
  }

  Text* Label(GameObject* parent, const std::string& text, glm::vec2 pos, glm::vec4 color,
              Text::Align align = Text::Align::Center, float size = 1) {
    GameObject* o = Object("Text", parent, pos);
    auto* t = o->AddComponent<Text>();
    t->text = text;
    t->color = color;
    t->align = align;
    t->fontSize = size;
    return t;
  }

  SpriteRenderer* Picture(GameObject* parent, const std::string& sprite, glm::vec2 pos, float scale = 1) {
    GameObject* o = Object(sprite, parent, pos);
    o->transform().SetLocalScale(glm::vec3(scale, scale, 1));
    auto* sr = o->AddComponent<SpriteRenderer>();
    sr->sprite = atlas.GetSprite(sprite);
    return sr;
  }

  // Nine renderers framing a w × h rectangle centred on `parent`.
  using Frame = std::array<SpriteRenderer*, 9>;
  Frame AddFrame(GameObject* parent, const Slice& s, glm::vec2 size) {
    Frame f{};
    GameObject* holder = Object("Frame", parent, glm::vec2(0));
    for (auto& piece : f) piece = Object("Piece", holder, glm::vec2(0))->AddComponent<SpriteRenderer>();
    ApplySlice(f, s, size);
    return f;
  }

  static void ApplySlice(const Frame& f, const Slice& s, glm::vec2 size) {
    const glm::ivec4 r = s.sprite.rect;
    const int l = s.border.x, t = s.border.y, rt = s.border.z, b = s.border.w;
    const int srcW[3] = {l, r.z - l - rt, rt}, srcX[3] = {0, l, r.z - rt};
    const int srcH[3] = {b, r.w - t - b, t}, srcTop[3] = {r.w - b, t, 0};  // rows from the bottom
    const float W = size.x, H = size.y;
    const float dstW[3] = {static_cast<float>(l), W - static_cast<float>(l + rt), static_cast<float>(rt)};
    const float dstH[3] = {static_cast<float>(b), H - static_cast<float>(t + b), static_cast<float>(t)};
    const float dstX[3] = {0, static_cast<float>(l), W - static_cast<float>(rt)};
    const float dstY[3] = {0, static_cast<float>(b), H - static_cast<float>(t)};
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        SpriteRenderer* sr = f[static_cast<size_t>(j * 3 + i)];
        const bool empty = !s.sprite.valid() || srcW[i] <= 0 || srcH[j] <= 0 || dstW[i] <= 0 || dstH[j] <= 0;
        Sprite piece = s.sprite;
        piece.rect = glm::ivec4(r.x + srcX[i], r.y + srcTop[j], srcW[i], srcH[j]);
        piece.pivot = glm::vec2(0);
        sr->sprite = empty ? Sprite{} : piece;
        sr->transform().SetLocalPosition(glm::vec3(-W * 0.5f + dstX[i], -H * 0.5f + dstY[j], 0));
        sr->transform().SetLocalScale(
            empty ? glm::vec3(1) : glm::vec3(dstW[i] / static_cast<float>(srcW[i]), dstH[j] / static_cast<float>(srcH[j]), 1));
      }
    }
  }

  Panel* MakePanel(const std::string& name, GameObject* canvas) {
    GameObject* o = Object(name, canvas, glm::vec2(0));
    o->SetActive(false);
    return o->AddComponent<Panel>();
  }

  // A dark veil over the moving world, first child so it draws behind the panel:
  // the ladders keep moving behind menus but the text stays readable.
  SpriteRenderer* Veil(GameObject* panel, float alpha, const char* name = "Veil") {
    GameObject* o = Object(name, panel, glm::vec2(0));
    o->transform().SetLocalScale(glm::vec3(4000, 4000, 1));  // wider than any canvas
    auto* sr = o->AddComponent<SpriteRenderer>();
    sr->sprite.texture = Texture::kWhite;
    sr->sprite.rect = glm::ivec4(0, 0, 1, 1);
    sr->sprite.pivot = glm::vec2(0.5f);
    sr->color = glm::vec4(0.02f, 0.02f, 0.06f, alpha);
    return sr;
  }

  // A framed button; pressed it sinks a pixel, focused by keys its label turns gold.
  Button* MakeButton(GameObject* parent, const std::string& label, glm::vec2 pos, std::function<void()> onClick,
                     glm::vec2 size = glm::vec2(0)) {
    if (size.x <= 0) size = glm::vec2(static_cast<float>(style.buttonWidth), static_cast<float>(style.buttonHeight));
    GameObject* o = Object(label.empty() ? "Button" : label, parent, pos);
    o->AddComponent<UIRect>()->size = size;
    const Frame frame = AddFrame(o, GetSlice("ui_button"), size);
    Text* text = Label(o, label, glm::vec2(0, 1), style.text);
    auto* b = o->AddComponent<Button>();
    b->onClick = std::move(onClick);
    const Slice up = GetSlice("ui_button"), down = GetSlice("ui_button_down");
    const glm::vec4 normal = style.text, focus = style.gold, dim = style.dim;
    b->onState = [frame, text, up, down, size, normal, focus, dim](Selectable::State st) {
      const bool pressed = st == Selectable::State::Pressed;
      ApplySlice(frame, pressed ? down : up, size);
      text->transform().SetLocalPosition(glm::vec3(0, pressed ? 0 : 1, 0));
      text->color = st == Selectable::State::Focused || pressed ? focus : st == Selectable::State::Disabled ? dim : normal;
    };
    return b;
  }

  // A settings row: the label on the left, the switch picture on the right.
  Button* MakeToggle(GameObject* parent, const std::string& label, glm::vec2 pos, void (GameManager::*op)(),
                     bool GameManager::*flag) {
    GameManager* g = &gm;
    Button* b = MakeButton(parent, "", pos, [g, op] { (g->*op)(); });
    const float half = static_cast<float>(style.buttonWidth) * 0.5f;
    Label(&b->gameObject(), label, glm::vec2(-half + 6, 1), style.text, Text::Align::Left);
    SpriteRenderer* sw = Picture(&b->gameObject(), "ui_toggle_off", glm::vec2(half - 12, 0));
    const Sprite on = atlas.GetSprite("ui_toggle_on"), off = atlas.GetSprite("ui_toggle_off");
    auto* bind = b->gameObject().AddComponent<UIBinding>();
    bind->refresh = [g, flag, sw, on, off] { sw->sprite = (g->*flag) ? on : off; };
    return b;
  }
};

std::map<std::string, glm::ivec4> ReadBorders(const Scene& scene) {
  std::map<std::string, glm::ivec4> out = {
      {"ui_button", {4, 4, 4, 5}}, {"ui_button_down", {4, 5, 4, 4}}, {"ui_panel", {4, 4, 4, 4}},
      {"ui_slider_track", {3, 2, 3, 2}}, {"ui_slider_fill", {3, 2, 3, 2}}};
  const std::string assets = scene.services.app ? scene.services.app->assetsPath : std::string("assets");
  std::ifstream f(assets + "/sprites/atlas.json");
  const nlohmann::json j = f ? nlohmann::json::parse(f, nullptr, false) : nlohmann::json();
  if (!j.is_object() || !j.contains("sprites") || !j["sprites"].is_object()) return out;
  for (const auto& [name, s] : j["sprites"].items()) {
    const auto it = s.find("border");
    if (it == s.end() || !it->is_array() || it->size() != 4) continue;
    glm::ivec4 b;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      ok &= (*it)[static_cast<size_t>(k)].is_number_integer();
      if (ok) b[k] = (*it)[static_cast<size_t>(k)].get<int>();
    }
    if (ok) out[name] = b;
  }
  return out;
}

// A "Screens" value the main game does without: its own text when the scene sets none.
std::string SceneText(const SceneData& data, const char* key, const char* fallback) {
  return data.Find("Screens", key) ? data.String("Screens", key, fallback) : std::string(fallback);
}

// A dark layer over the whole canvas, hidden until a fade gives it an alpha.
SpriteRenderer* FadeLayer(Builder& ui, GameObject* canvas, const char* name) {
  SpriteRenderer* sr = ui.Veil(canvas, 0, name);
  sr->gameObject().SetActive(false);
  return sr;
}

void BuildTitle(Builder& ui, GameObject* canvas, const SceneData& data) {
  GameManager& gm = ui.gm;
  GameManager* g = &gm;
  Panel* panel = ui.MakePanel("Title", canvas);
  GameObject* p = &panel->gameObject();
  p->SetActive(true);
  gm.titleScreen = p;
  ui.Label(p, "RUNG RUSH", glm::vec2(0, 90), ui.style.gold, Text::Align::Center, 2);
  const std::string classicTagline = SceneText(data, "tagline", "climb as high as you can");
  Text* tagline = ui.Label(p, classicTagline, glm::vec2(0, 70), ui.style.dim);
  if (GameMode* modes = ui.modes) {
    // Which world the next run plays: each press moves on to the next one.
    Ref<GameMode> m = modes;
    Button* choice = ui.MakeButton(p, "", glm::vec2(0, 44), [m] {
      if (GameMode* gmode = m.Get()) gmode->Next();
    });
    choice->gameObject().name = "Mode";
    Text* name = choice->gameObject().GetComponentInChildren<Text>();
    choice->gameObject().AddComponent<UIBinding>()->refresh = [m, name, tagline, classicTagline] {
      const GameMode* gmode = m.Get();
      if (!gmode) return;
      const std::string taglines[] = {classicTagline, "ladders dealt from tables", "hand-written levels"};
      name->text = std::string("< ") + GameMode::Name(gmode->mode) + " >";
      tagline->text = taglines[static_cast<int>(gmode->mode)];
    };
  }
  Button* play = ui.MakeButton(p, "PLAY", glm::vec2(0, 20), [g] { g->TitleToPlay(); });
  ui.MakeButton(p, "LEADERBOARD", glm::vec2(0, -4), [g] { g->TitleToLeaderboard(); });
  ui.MakeButton(p, "HOW TO PLAY", glm::vec2(0, -28), [g] { g->TitleToHints(); });
  ui.MakeButton(p, "SETTINGS", glm::vec2(0, -52), [g] { g->TitleToSettings(); });
  // The other scene a player can reach from here (the 3D climber, and back).
  const std::string modeScene = SceneText(data, "modeScene", "climber3d");
  Scene* sp = &ui.scene;
  ui.MakeButton(p, SceneText(data, "modeLabel", "3D CLIMBER"), glm::vec2(0, -76), [sp, modeScene] {
    if (Application* app = sp->services.app) app->sceneRequest = modeScene;
  });
  panel->firstSelected = play;
  Text* version = ui.Label(p, "", glm::vec2(0, 0), ui.style.dim, Text::Align::Right);
  ui.Anchor(&version->gameObject(), {1, 0}, {-4, 8});
  if (Leaderboard* lb = gm.leaderboard.Get()) lb->version = version;
}

// One row per move: pressing it waits for the next key, which becomes the
// move's key (stored); any key that cannot be bound cancels.
void BuildKeyRows(Builder& ui, GameObject* p) {
  Scene* scene = &ui.scene;
  Input* in = scene->services.input;
  if (!in) return;
  if (const Settings* st = scene->services.settings) LoadBindings(*in, *st);
  ui.Label(p, "KEYS (ARROWS ALWAYS WORK)", glm::vec2(0, -46), ui.style.dim);
  const std::pair<Action, const char*> rows[] = {{Action::Left, "LEFT"}, {Action::Right, "RIGHT"}, {Action::Up, "JUMP"}};
  float y = -62;
  for (const auto& [action, label] : rows) {
    const Action a = action;
    Button* b = ui.MakeButton(p, "", glm::vec2(0, y), [in, a] { in->ListenForBinding(a); });
    b->gameObject().name = std::string("Key") + label;
    const float half = static_cast<float>(ui.style.buttonWidth) * 0.5f;
    ui.Label(&b->gameObject(), label, glm::vec2(-half + 6, 1), ui.style.text, Text::Align::Left);
    Text* key = ui.Label(&b->gameObject(), "", glm::vec2(half - 6, 1), ui.style.gold, Text::Align::Right);
    auto stored = std::make_shared<int>(in->bindingsVersion());
    b->gameObject().AddComponent<UIBinding>()->refresh = [scene, in, a, key, stored] {
      key->text = in->listening(a) ? "PRESS A KEY" : KeyName(in->binding(a));
      if (*stored == in->bindingsVersion()) return;
      *stored = in->bindingsVersion();
      if (Settings* st = scene->services.settings) StoreBindings(*in, *st);
    };
    y -= 18;
  }
}

void BuildSettings(Builder& ui, GameObject* canvas, AudioController* audio) {
  GameManager& gm = ui.gm;
  GameManager* g = &gm;
  Panel* panel = ui.MakePanel("Settings", canvas);
  ui.Veil(&panel->gameObject(), ui.style.veilAlpha);
  GameObject* p = &panel->gameObject();
  gm.settings = p;
  panel->onBack = [g] { g->SettingsToTitle(); };
  ui.Label(p, "SETTINGS", glm::vec2(0, 152), ui.style.gold);
  // Master over music and effects: each row a small label above its slider.
  auto volumeRow = [&ui, p](const char* label, const char* name, float y, float value) {
    ui.Label(p, label, glm::vec2(0, y + 10), ui.style.dim);
    const glm::vec2 track(static_cast<float>(ui.style.buttonWidth - 10), 9);
    GameObject* so = ui.Object(name, p, glm::vec2(0, y));
    so->AddComponent<UIRect>();
    ui.AddFrame(so, ui.GetSlice("ui_slider_track"), glm::vec2(track.x, 5));
    auto* slider = so->AddComponent<Slider>();
    slider->keyStep = 0.05f;
    slider->value = std::clamp(value, 0.0f, 1.0f);
    GameObject* knob = ui.Object("Knob", so, glm::vec2(0));
    knob->AddComponent<SpriteRenderer>()->sprite = ui.atlas.GetSprite("ui_slider_knob");
    slider->handle = knob;
    so->GetComponent<UIRect>()->size = track;
    const glm::vec4 text = ui.style.text, gold = ui.style.gold;
    auto* knobArt = knob->GetComponent<SpriteRenderer>();
    slider->onState = [knobArt, text, gold](Selectable::State st) {
      knobArt->color = st == Selectable::State::Normal ? text : gold;
    };
    return slider;
  };
  // Until a stored volume says otherwise, the slider shows the mixer's own level.
  float db = 0;
  if (Mixer* mixer = ui.scene.services.mixer) mixer->GetFloat("volume", db);
  Slider* slider = volumeRow("VOLUME", "Volume", 126, AudioController::DbToSlider(db));
  Slider* musicSlider = volumeRow("MUSIC", "MusicVolume", 104, 1);
  Slider* effectsSlider = volumeRow("EFFECTS", "EffectsVolume", 82, 1);
  if (audio) {
    audio->masterVolumeSlider = slider;
    audio->musicVolumeSlider = musicSlider;
    audio->effectsVolumeSlider = effectsSlider;
    Ref<AudioController> a = audio;
    slider->onValueChanged = [a](float) {
      if (AudioController* ac = a.Get()) ac->AdjustVolume();
    };
    musicSlider->onValueChanged = [a](float) {
      if (AudioController* ac = a.Get()) ac->AdjustMusic();
    };
    effectsSlider->onValueChanged = [a](float) {
      if (AudioController* ac = a.Get()) ac->AdjustEffects();
    };
  }

  ui.MakeToggle(p, "BLOCKED TOPS", glm::vec2(0, 62), &GameManager::ToggleTopBlocked, &GameManager::topBlockedOn);
  ui.MakeToggle(p, "BROKEN", glm::vec2(0, 45), &GameManager::ToggleBroken, &GameManager::brokenOn);
  ui.MakeToggle(p, "HOT", glm::vec2(0, 28), &GameManager::ToggleHot, &GameManager::hotOn);
  // Only the spawn tables deal these kinds.
  ui.Label(p, "FOR THE TABLES MODE", glm::vec2(0, 16), ui.style.dim);
  ui.MakeButton(p, "RESET HIGH SCORE", glm::vec2(0, -16), [g] { g->ResetHighScore(); });
  Text* best = ui.Label(p, "", glm::vec2(0, -30), ui.style.dim);
  Scene* scene = &ui.scene;
  Ref<GameMode> m = ui.modes;
  best->gameObject().AddComponent<UIBinding>()->refresh = [scene, best, g, m] {
    const Settings* st = scene->services.settings;
    const std::string n = std::to_string(st ? st->GetInt(g->highScoreKey) : 0);
    const GameMode* gmode = m.Get();
    best->text = gmode && gmode->mode != GameMode::Mode::Classic ? std::string(GameMode::Name(gmode->mode)) + " BEST " + n
                                                              : "HIGH SCORE " + n;
  };
  ui.MakeToggle(p, "REDUCED MOTION", glm::vec2(0, 2), &GameManager::ToggleReducedMotion,
                &GameManager::reducedMotion);
  BuildKeyRows(ui, p);
  Button* back = ui.MakeButton(p, "BACK", glm::vec2(0), [g] { g->SettingsToTitle(); });
  ui.Anchor(&back->gameObject(), {0.5f, 0}, {0, 24});
  panel->firstSelected = back;
}

void BuildHints(Builder& ui, GameObject* canvas, const SceneData& data) {
  GameManager& gm = ui.gm;
  GameManager* g = &gm;
  Panel* panel = ui.MakePanel("Hints", canvas);
  ui.Veil(&panel->gameObject(), ui.style.veilAlpha);
  GameObject* p = &panel->gameObject();
  gm.hintsUI = p;
  panel->onBack = [g] { g->HintsToTitle(); };
  ui.Label(p, "HOW TO PLAY", glm::vec2(0, 134), ui.style.gold);
  struct Row {
    std::string sprite;
    float scale;
    std::string text;
  };
  // A scene may tell its own story: "hints", "hintsSpeeds" and "hintsSpecial"
  // are lists of [sprite, scale, text]; a malformed list keeps the game's own rows.
  auto rows = [&](const char* key, std::vector<Row> fallback) {
    const nlohmann::json* v = data.Find("Screens", key);
    if (!v) return fallback;
    std::vector<Row> out;
    for (const auto& r : v->is_array() ? *v : nlohmann::json::array()) {
      if (!r.is_array() || r.size() != 3 || !r[0].is_string() || !r[1].is_number() || !r[2].is_string()) {
        Log::Warning(Str("Screens.", key, ": each row is [sprite, scale, text]; using the game's own"));
        return fallback;
      }
      out.push_back({r[0].get<std::string>(), r[1].get<float>(), r[2].get<std::string>()});
    }
    return out;
  };
  // What the game does: climbing needs no input, the player only jumps.
  ui.Label(p, SceneText(data, "hintsIntro", "YOU CLIMB ON YOUR OWN"), glm::vec2(0, 114), ui.style.text);
  const std::vector<Row> gestures =
      rows("hints", {{"hint_swipe_up", 1, "SWIPE UP: JUMP UP"}, {"hint_swipe_side", 1, "SWIPE SIDE: NEXT LADDER"}});
  float y = 92;
  for (const Row& r : gestures) {
    ui.Picture(p, r.sprite, glm::vec2(-66, y), r.scale);
    ui.Label(p, r.text, glm::vec2(-48, y), ui.style.text, Text::Align::Left);
    y -= 25;
  }
  ui.Label(p, SceneText(data, "hintsKeys", "KEYS: ARROWS OR WASD"), glm::vec2(0, y + 8), ui.style.dim);
  // The plain ladders differ only in speed, which their look tells (shape as
  // well as colour, for players who do not see the colours).
  ui.Label(p, SceneText(data, "hintsSpeedsTitle", "THE LOOK TELLS THE SPEED"), glm::vec2(0, y - 10), ui.style.gold);
  const std::vector<Row> speeds =
      rows("hintsSpeeds", {{"ladder_slow", 1, "SLOW"}, {"ladder_medium", 1, "MEDIUM"}, {"ladder_fast", 1, "FAST"}});
  float x = -74;
  for (const Row& r : speeds) {
    ui.Picture(p, r.sprite, glm::vec2(x, y - 28), r.scale);
    ui.Label(p, r.text, glm::vec2(x + 10, y - 28), ui.style.text, Text::Align::Left);
    x += 56;
  }
  ui.Label(p, SceneText(data, "hintsSpecialTitle", "SPECIAL LADDERS"), glm::vec2(0, y - 48), ui.style.gold);
  const std::vector<Row> ladders = rows("hintsSpecial", {{"ladder_slide", 1, "THROWS YOU UP"},
                                                         {"snake_head", 0.5f, "CLIMB IT DOWN"},
                                                         {"ladder_reverse_top", 1, "TURNS THE VIEW"},
                                                         {"ladder_follow", 1, "A GHOST FOLLOWS"}});
  y -= 68;
  for (const Row& r : ladders) {
    ui.Picture(p, r.sprite, glm::vec2(-66, y), r.scale);
    ui.Label(p, r.text, glm::vec2(-48, y), ui.style.text, Text::Align::Left);
    y -= 20;
  }
  Button* back = ui.MakeButton(p, "BACK", glm::vec2(0), [g] { g->HintsToTitle(); });
  ui.Anchor(&back->gameObject(), {0.5f, 0}, {0, 24});
}

void BuildLeaderboard(Builder& ui, GameObject* canvas) {
  GameManager& gm = ui.gm;
  GameManager* g = &gm;
  Panel* panel = ui.MakePanel("Leaderboard", canvas);
  ui.Veil(&panel->gameObject(), ui.style.veilAlpha);
  GameObject* p = &panel->gameObject();
  gm.leaderboardUI = p;
  panel->onBack = [g] { g->LeaderboardToTitle(); };
  Text* title = ui.Label(p, "LEADERBOARD", glm::vec2(0), ui.style.gold);
  ui.Anchor(&title->gameObject(), {0.5f, 1}, {0, -16});

  GameObject* list = ui.Object("LeaderboardList", p, glm::vec2(0));
  list->SetActive(false);
  gm.lbCanvas = list;
  // Rows come 100 units apart from 600 down; the content's scale brings them to one line of the font.
  const float k = ui.style.rowScale;
  const float width = static_cast<float>(ui.style.buttonWidth + 40);
  const float step = 100 * k;
  // The window runs from the first row down to just above BACK; longer lists scroll through it.
  const float top = static_cast<float>(ui.style.listTop) - step * 0.5f;
  const float bottom = 24 + static_cast<float>(ui.style.buttonHeight) * 0.5f + 4;
  // An even height keeps the rows on whole canvas units.
  const float height = std::max(step, 2 * std::floor((ui.style.canvasHeight - top - bottom) * 0.5f));
  GameObject* window = ui.Object("Rows", list, glm::vec2(0));
  ui.Anchor(window, {0.5f, 1}, {0, -top - height * 0.5f}, {width, height});
  auto* scroller = window->AddComponent<ScrollList>();
  scroller->rowHeight = step;
  const float contentY = std::round(height * 0.5f - step * 0.5f - 600 * k);
  GameObject* content = ui.Object("Content", window, glm::vec2(-width * 0.5f, contentY));
  content->transform().SetLocalScale(glm::vec3(k, k, 1));
  scroller->content = content;
  panel->firstSelected = scroller;
  if (Leaderboard* lb = gm.leaderboard.Get()) {
    lb->content = content;
    lb->rowWidth = width;
    int widest = 1;
    for (const Glyph& gl : ui.atlas.font.ascii) widest = std::max(widest, gl.advance);
    for (const auto& [cp, gl] : ui.atlas.font.other) widest = std::max(widest, gl.advance);
    lb->widestGlyph = static_cast<float>(widest);
    // Offline, the screen says so and shows the stored best instead of an empty list.
    lb->status = ui.Label(list, "", glm::vec2(0, 40), ui.style.dim);
    const glm::vec4 text = ui.style.text;
    const float nameColumn = lb->nameColumn;
    lb->template_ = std::make_shared<Template>(Template{"LeaderboardRow", [k, width, text, nameColumn](GameObject& row) {
      auto* t = row.AddComponent<Text>();
      t->align = Text::Align::Left;
      t->fontSize = 1 / k;
      t->color = text;
      t->tabStop = nameColumn;  // ranks of one to four digits, names in one column
      GameObject* score = row.scene().CreateObject("Score", &row);
      score->transform().SetLocalPosition(glm::vec3(width / k, 0, 0));
      auto* s = score->AddComponent<Text>();
      s->align = Text::Align::Right;
      s->fontSize = 1 / k;
      s->color = text;
    }});
  }
  Button* back = ui.MakeButton(p, "BACK", glm::vec2(0), [g] { g->LeaderboardToTitle(); });
  ui.Anchor(&back->gameObject(), {0.5f, 0}, {0, 24});
}

// The main camera's whole-pixel set-up; null when it does not letterbox.
const PixelArtCamera* Letterboxing(const Scene& scene) {
  const Camera* cam = scene.mainCamera;
  const PixelArtCamera* pac = cam ? cam->gameObject().GetComponent<PixelArtCamera>() : nullptr;
  return pac && pac->letterbox && pac->internalResolution.x > 0 ? pac : nullptr;
}

// A landscape picture is taller than the view the game is played in: the rows
// above and below it fade to the sky colour, so ladders coming in are not seen
// popping up and the picture has no hard edge. Drawn under all the screens.
void BuildEdgeFade(Builder& ui, GameObject* canvas) {
  constexpr int kSteps = 5, kStepRows = 2;
  GameObject* fade = ui.Object("EdgeFade", canvas, glm::vec2(0));
  std::array<SpriteRenderer*, 2 * (kSteps + 1)> bands{};
  for (SpriteRenderer*& band : bands) band = ui.Veil(fade, 0, "Band");  // placed and coloured below
  Scene* sp = &ui.scene;
  struct Shown {
    glm::ivec3 size{-1};  // picture width and height, view height
    glm::vec4 sky{-1};
  };
  auto shown = std::make_shared<Shown>();
  fade->AddComponent<UIBinding>()->refresh = [sp, bands, shown] {
    const PixelArtCamera* pac = Letterboxing(*sp);
    const Shown now{pac ? glm::ivec3(pac->internalResolution, pac->viewHeight) : glm::ivec3(0),
                    sp->mainCamera ? sp->mainCamera->backgroundColor : glm::vec4(0, 0, 0, 1)};
    if (now.size == shown->size && now.sky == shown->sky) return;
    *shown = now;
    const int rows = (now.size.y - now.size.z) / 2;  // above the view, and as many below
    const float width = static_cast<float>(now.size.x);
    for (size_t i = 0; i < bands.size(); ++i) {
      const int step = static_cast<int>(i) % (kSteps + 1);  // kSteps: the opaque rest
      bands[i]->color = glm::vec4(glm::vec3(now.sky), static_cast<float>(step + 1) / (kSteps + 1));
      const float side = i <= kSteps ? 1.0f : -1.0f;
      const int from = std::min(rows, step * kStepRows);
      const int to = step == kSteps ? rows : std::min(rows, (step + 1) * kStepRows);
      Transform& t = bands[i]->transform();
      t.SetLocalPosition(glm::vec3(0, side * (static_cast<float>(now.size.z) * 0.5f + (from + to) * 0.5f), 0));
      t.SetLocalScale(glm::vec3(width, static_cast<float>(to - from), 1));
      bands[i]->SetEnabled(to > from);
    }
  };
}

// On a wide picture the HUD stands beside the playfield rather than in the far
// corners, and over the rows the game is played in.
constexpr float kHudBeside = 72;  // canvas units from each side of the playfield: the combo, its meter

void BuildGame(Builder& ui, GameObject* canvas) {
  GameManager& gm = ui.gm;
  GameManager* g = &gm;
  Panel* panel = ui.MakePanel("GameUI", canvas);
  GameObject* p = &panel->gameObject();
  gm.gameUI = p;
  panel->onBack = [g] { g->PlayToPause(); };
  UIRect* hud = p->AddComponent<UIRect>();

  Text* score = ui.Label(p, "0", glm::vec2(0), ui.style.text, Text::Align::Center, 2);
  ui.Anchor(&score->gameObject(), {0.5f, 1}, {0, -14});
  gm.gameScore = score;
  Text* comboLabel = ui.Label(p, "COMBO", glm::vec2(0), ui.style.dim, Text::Align::Left);
  ui.Anchor(&comboLabel->gameObject(), {0, 1}, {6, -8});
  Text* combo = ui.Label(p, "1", glm::vec2(0), ui.style.gold, Text::Align::Left);
  ui.Anchor(&combo->gameObject(), {0, 1}, {6, -19});
  gm.combo = combo;
  // Beside the label, whose width never changes (the figure can run to nine
  // characters): the combo's way toward its cap, a gold bar filling the track
  // from the left by whole pixels, white at the cap.
  {
    constexpr int kMeterWidth = 30, kMeterHeight = 5;
    GameObject* meter = ui.Object("ComboMeter", &comboLabel->gameObject(), glm::vec2(38 + kMeterWidth / 2, 2));
    ui.AddFrame(meter, ui.GetSlice("ui_slider_track"), glm::vec2(kMeterWidth, kMeterHeight));
    GameObject* bar = ui.Object("Fill", meter, glm::vec2(-kMeterWidth / 2 + 1, 0));
    auto* fill = bar->AddComponent<SpriteRenderer>();
    fill->sprite.texture = Texture::kWhite;
    fill->sprite.rect = glm::ivec4(0, 0, 1, 1);
    fill->sprite.pivot = glm::vec2(0, 0.5f);
    fill->color = ui.style.gold;
    auto* cm = meter->AddComponent<ComboMeter>();
    cm->width = kMeterWidth - 2;  // inside the track's one-pixel rim
    const glm::vec4 gold = ui.style.gold, white = ui.style.text;
    cm->onChange = [bar, fill, gold, white](int filled, bool full) {
      bar->SetActive(filled > 0);
      bar->transform().SetLocalScale(glm::vec3(static_cast<float>(filled), kMeterHeight - 2, 1));
      fill->color = full ? white : gold;
    };
    cm->onChange(0, false);
  }

  Button* pause = ui.MakeButton(p, "II", glm::vec2(0), [g] { g->PlayToPause(); }, glm::vec2(18, 17));
  pause->navigable = false;  // arrows steer the climber here; Escape pauses
  ui.Anchor(&pause->gameObject(), {1, 1}, {-13, -13});

  // With no run on this screen (after a reset), one press starts the next.
  Button* start = ui.MakeButton(p, "TAP TO PLAY", glm::vec2(0, -20), [g] { g->PlayFromGame(); });
  GameObject* startObject = &start->gameObject();
  startObject->SetActive(false);
  Scene* sp = &ui.scene;
  p->AddComponent<UIBinding>()->refresh = [g, startObject, sp, hud] {
    const bool idle = !g->inGame && !g->inTut && !g->isPaused && g->turning() == 0;
    if (startObject->activeSelf() != idle) startObject->SetActive(idle);
    const PixelArtCamera* pac = Letterboxing(*sp);
    const bool landscape = pac && pac->screenResolution.x > pac->screenResolution.y;
    hud->size = landscape ? glm::vec2(std::min(static_cast<float>(pac->internalResolution.x),
                                         static_cast<float>(pac->pixels.x) + 2 * kHudBeside),
                                static_cast<float>(pac->viewHeight))
                    : glm::vec2(0);
  };

  GameObject* hint = ui.Object("TutorialHint", p, glm::vec2(0, -70));
  ui.Picture(hint, "hint_swipe_up", glm::vec2(0, 0));
  Text* hintText = ui.Label(hint, "SWIPE UP OR PRESS UP", glm::vec2(0, -20), ui.style.text);
  hint->SetActive(false);
  gm.tutorialAnim = hint;

  Text* count = ui.Label(p, "3", glm::vec2(0, 10), ui.style.gold, Text::Align::Center, 3);
  count->gameObject().name = "CountIn";
  count->gameObject().SetActive(false);
  gm.countIn = count;

  // A special ladder's first sight: one line under the score.
  Text* callout = ui.Label(p, "", glm::vec2(0), ui.style.gold);
  ui.Anchor(&callout->gameObject(), {0.5f, 1}, {0, -36});
  callout->gameObject().name = "Callout";
  callout->gameObject().SetActive(false);
  if (auto* callouts = ui.scene.FindComponent<LadderCallouts>()) callouts->text = callout;

  Text* comboUp = ui.Label(p, "COMBO UP!", glm::vec2(0, 40), ui.style.gold);
  comboUp->gameObject().SetActive(false);
  gm.comboIncreased = &comboUp->gameObject();

  // The in-game texts sit over moving ladders and curves: an outline keeps them readable.
  for (Text* t : {score, comboLabel, combo, hintText, count, comboUp, callout}) t->outline = true;
}

void BuildPause(Builder& ui, GameObject* canvas) {
  GameManager& gm = ui.gm;
  GameManager* g = &gm;
  Panel* panel = ui.MakePanel("Pause", canvas);
  GameObject* p = &panel->gameObject();
  gm.pause = p;
  panel->onBack = [g] { g->PauseToResume(); };
  ui.AddFrame(p, ui.GetSlice("ui_panel"), glm::vec2(static_cast<float>(ui.style.buttonWidth + 20), 110));
  ui.Label(p, "PAUSED", glm::vec2(0, 38), ui.style.gold);
  Button* resume = ui.MakeButton(p, "RESUME", glm::vec2(0, 14), [g] { g->PauseToResume(); });
  ui.MakeButton(p, "RESTART", glm::vec2(0, -8), [g] { g->PauseToReset(); });
  ui.MakeButton(p, "TITLE", glm::vec2(0, -30), [g] { g->PauseToTitle(); });
  panel->firstSelected = resume;
}

void BuildGameOver(Builder& ui, GameObject* canvas) {
  GameManager& gm = ui.gm;
  GameManager* g = &gm;
  Panel* panel = ui.MakePanel("GameOver", canvas);
  ui.Veil(&panel->gameObject(), ui.style.veilAlpha);
  GameObject* p = &panel->gameObject();
  gm.restart = p;
  panel->onBack = [g] { g->GameOverToTitle(); };
  ui.Label(p, "GAME OVER", glm::vec2(0, 146), ui.style.gold);
  if (GameMode* modes = ui.modes) modes->label = ui.Label(p, GameMode::Name(modes->mode), glm::vec2(0, 135), ui.style.dim);
  ui.Label(p, "SCORE", glm::vec2(0, 123), ui.style.dim);
  gm.scoreText = ui.Label(p, "0", glm::vec2(0, 108), ui.style.text, Text::Align::Center, 2);
  ui.Label(p, "BEST", glm::vec2(0, 90), ui.style.dim);
  gm.hsText = ui.Label(p, "0", glm::vec2(0, 79), ui.style.text);
  if (Leaderboard* lb = gm.leaderboard.Get()) lb->runStatus = ui.Label(p, "", glm::vec2(0, 68), ui.style.dim);
  Text* badge = ui.Label(p, "NEW HIGH SCORE!", glm::vec2(0, 57), ui.style.gold);
  badge->transform().SetLocalScale(glm::vec3(0, 0, 1));
  gm.newHighScore = &badge->gameObject();

  // The run in figures: a label on the left, its value on the right.
  const float half = static_cast<float>(ui.style.buttonWidth) * 0.5f;
  auto figure = [&](const char* label, float y) {
    ui.Label(p, label, glm::vec2(-half, y), ui.style.dim, Text::Align::Left);
    return ui.Label(p, "", glm::vec2(half, y), ui.style.text, Text::Align::Right);
  };
  gm.heightText = figure("HEIGHT", 41);
  gm.coinsText = figure("COINS", 30);
  gm.bestComboText = figure("BEST COMBO", 19);
  // Online only: where the best stands on the board, and who is just above.
  if (Leaderboard* lb = gm.leaderboard.Get()) {
    lb->place = ui.Label(p, "", glm::vec2(0, 5), ui.style.gold);
    lb->gap = ui.Label(p, "", glm::vec2(0, -6), ui.style.dim);
  }

  ui.Label(p, "YOUR NAME", glm::vec2(0, -22), ui.style.dim);
  const glm::vec2 size(static_cast<float>(ui.style.buttonWidth), 15);
  GameObject* fo = ui.Object("Name", p, glm::vec2(0, -36));
  fo->AddComponent<UIRect>()->size = size;
  ui.AddFrame(fo, ui.GetSlice("ui_panel"), size);
  auto* field = fo->AddComponent<InputField>();
  field->textComponent = ui.Label(fo, "", glm::vec2(0, 1), ui.style.text);
  field->placeholder = ui.Label(fo, "TAP TO TYPE", glm::vec2(0, 1), ui.style.dim);
  const glm::vec4 text = ui.style.text, gold = ui.style.gold;
  Text* shown = field->textComponent.Get();
  field->onState = [shown, text, gold](Selectable::State st) {
    shown->color = st == Selectable::State::Focused ? gold : text;
  };
  gm.hsName = field;

  // Side by side: the screen keeps its buttons where a thumb finds them.
  const float w = std::floor(half) + 6;
  const glm::vec2 button(w, static_cast<float>(ui.style.buttonHeight));
  Button* again = ui.MakeButton(p, "PLAY AGAIN", glm::vec2(-w * 0.5f - 3, -60), [g] { g->GameOverToPlay(); }, button);
  ui.MakeButton(p, "TITLE", glm::vec2(w * 0.5f + 3, -60), [g] { g->GameOverToTitle(); }, button);
  panel->firstSelected = again;
}

}  // namespace

void BuildScreens(Scene& scene, GameManager& gm, const Atlas& atlas, const SceneData& data) {
  if (scene.Find("Canvas")) {
    Log::Warning("BuildScreens: the scene has its canvas already");
    return;
  }
  Scene::BuildScope build(scene);
  Builder ui{scene, gm, atlas, {}};
  ui.modes = scene.FindComponent<GameMode>();
  const std::string s = "Screens";
  ui.style.text = atlas.GetColor("text");
  ui.style.dim = atlas.GetColor("textDim");
  ui.style.gold = atlas.GetColor("textGold");
  ui.style.buttonWidth = data.Int(s, "buttonWidth", ui.style.buttonWidth);
  ui.style.buttonHeight = data.Int(s, "buttonHeight", ui.style.buttonHeight);
  ui.style.rowScale = data.Float(s, "rowScale", ui.style.rowScale);
  if (ui.style.rowScale <= 0) ui.style.rowScale = 0.12f;
  ui.style.listTop = data.Int(s, "listTop", ui.style.listTop);
  ui.style.canvasHeight = data.Float(s, "referenceHeight", 320);
  ui.style.veilAlpha = data.Float(s, "veilAlpha", ui.style.veilAlpha);
  ui.style.borders = ReadBorders(scene);

  GameObject* canvas = scene.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  auto* scaler = canvas->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::Expand;
  scaler->referenceResolution = {data.Float(s, "referenceWidth", 180), data.Float(s, "referenceHeight", 320)};
  auto* events = canvas->AddComponent<EventSystem>();
  Ref<CanvasScaler> sc = scaler;
  Scene* sp = &scene;
  // Letterboxed, the canvas covers the pixel-art camera's image, not the screen.
  auto letterbox = [sp]() -> const PixelArtCamera* { return Letterboxing(*sp); };
  events->screenPixelsPerUnit = [letterbox]() -> float {
    const PixelArtCamera* pac = letterbox();
    return pac ? static_cast<float>(pac->pixelScale) : 0.0f;
  };
  events->canvasSize = [sc, sp, letterbox]() -> glm::vec2 {
    if (const PixelArtCamera* pac = letterbox()) return glm::vec2(pac->internalResolution);
    const Application* app = sp->services.app;
    if (!app || app->screenWidth <= 0 || app->screenHeight <= 0) return glm::vec2(0);
    const glm::vec2 screen(static_cast<float>(app->screenWidth), static_cast<float>(app->screenHeight));
    const CanvasScaler* k = sc.Get();
    const float f = k ? k->ScaleFactor(screen) : 1.0f;
    return f > 0 ? screen / f : screen;
  };

  // Hierarchy order is draw order: the world's fade (reduced motion's half
  // turn) and the landscape picture's edges under everything, the in-game
  // display, the menus over it, and the fade of reduced motion's panel turns
  // over all.
  if (auto* scroller = scene.FindComponent<CameraScroller>()) scroller->fade = FadeLayer(ui, canvas, "WorldFade");
  BuildEdgeFade(ui, canvas);
  BuildGame(ui, canvas);
  BuildTitle(ui, canvas, data);
  BuildSettings(ui, canvas, scene.FindComponent<AudioController>());
  BuildHints(ui, canvas, data);
  BuildLeaderboard(ui, canvas);
  BuildPause(ui, canvas);
  BuildGameOver(ui, canvas);
  gm.screenFade = FadeLayer(ui, canvas, "ScreenFade");
}

}  // namespace rr
