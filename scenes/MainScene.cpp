// The main game scene: camera, game manager, chunk generator with its ladder
// templates, coins, the player and its ghost template, the move log and sound.
#include "scenes/MainScene.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "audio_background/AudioController.h"
#include "audio_background/AudioSpectrum.h"
#include "audio_background/BackgroundGenerator.h"
#include "audio_background/BackgroundLine.h"
#include "audio_background/MusicPlayer.h"
#include "engine/render/LineRenderer.h"
#include "camera/CameraScroller.h"
#include "camera/PixelArtCamera.h"
#include "camera/SnapToGrid.h"
#include "effects/CatchSquash.h"
#include "effects/DeathEffect.h"
#include "effects/MergedNote.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Atlas.h"
#include "engine/render/RenderContext.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "game/AutoStart.h"
#include "game/GameManager.h"
#include "game/GameMode.h"
#include "game/LadderCallouts.h"
#include "game/Layers.h"
#include "ladders/BrokenLadder.h"
#include "ladders/Coin.h"
#include "ladders/CoinGenerator.h"
#include "ladders/FollowLadder.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "ladders/LadderGenerator1.h"
#include "ladders/LadderGenerator2.h"
#include "ladders/LadderKinds.h"
#include "ladders/ReverseLadder.h"
#include "ladders/Snake.h"
#include "ladders/TopBlockedLadder.h"
#include "online/Leaderboard.h"
#include "player/AnimationController.h"
#include "player/LoggedMovementController.h"
#include "player/Logger.h"
#include "player/MovementController.h"
#include "player/WindowsMovementController.h"
#include "scenes/EffectTemplates.h"
#include "scenes/MainSceneValues.h"
#include "scenes/SceneData.h"
#include "scenes/Screens.h"
#include "tools/LevelFiles.h"

namespace rr {
namespace {


// The local defaults shared with the score server: its address and the post key.
struct OnlineConfig {
  // This default stands when neither the launch options nor the config file names a server.
  std::string server = "http://127.0.0.1:8080";
  // Stays empty when the config has no string under "key", and is handed to the leaderboard as it
  // is.
  std::string key;
};

// Starts from the defaults and overwrites only what the file gives, so a missing or malformed
// config still yields a usable struct and the scene builds on.
OnlineConfig ReadOnlineConfig(const std::string& assets) {
  OnlineConfig c;
  const std::string path = assets + "/config/online.json";
  std::ifstream f(path);
  // The parser is told not to throw: bad JSON comes back as a discarded value and an absent file
  // as null. Neither is an object, so both end in the one warning below.
  nlohmann::json j = f ? nlohmann::json::parse(f, nullptr, false) : nlohmann::json();
  if (!j.is_object()) {
    Log::Warning(Str("cannot read ", path, "; scores cannot be posted"));
    return c;
  }
  // The type is checked before the read because get<std::string>() throws on a number or null.
  // Each key is taken on its own, so a bad "server" does not lose a good "key".
  if (j.contains("server") && j["server"].is_string()) c.server = j["server"].get<std::string>();
  if (j.contains("key") && j["key"].is_string()) c.key = j["key"].get<std::string>();
  return c;
}

// Keeps the builder for later instead of running it. A builder outlives the function that made it,
// so it must capture by value, or by a pointer to something that lives as long as the template, as
// the atlas does.
TemplateRef MakeTemplate(std::string name, std::function<void(GameObject&)> build) {
  return std::make_shared<Template>(Template{std::move(name), std::move(build)});
}

// Sprites come from the shared sheet; a missing sheet draws nothing but plays the same.
SpriteRenderer* AddSprite(const Atlas* atlas, GameObject& o, const std::string& sprite, const char* layer, int order) {
  auto* sr = o.AddComponent<SpriteRenderer>();
  sr->sprite = atlas ? atlas->GetSprite(sprite) : Sprite{};
  sr->sortingLayerName = layer;
  sr->sortingOrder = order;
  return sr;
}

// Moving things draw from a child that snaps to the pixel grid, so they do not shimmer.
SpriteRenderer* AddSnappedSprite(const Atlas* atlas, GameObject& o, const std::string& sprite, const char* layer,
                                 int order, float ppu) {
  // The parent keeps the body, colliders and logic at the exact position, and only this child is
  // snapped. Code that needs the sprite must therefore search the children too, as Animate does.
  GameObject* art = o.scene().CreateObject("Sprite", &o);
  art->layer = o.layer;
  art->AddComponent<SnapToGrid>()->PPU = ppu;
  return AddSprite(atlas, *art, sprite, layer, order);
}

// Frame-by-frame animation from the sheet's animation table onto the object's sprite
// (its own, or its snapped child's).
AnimationController* Animate(const Atlas* atlas, GameObject& o, const std::string& animation, bool comboSensitive) {
  // Call this after the sprite has been added: the renderer is looked up once, here, and with none
  // found the frames are never shown. A controller already on the object is reused and its old
  // ranges and frames are replaced.
  auto* anim = o.GetComponent<AnimationController>();
  if (!anim) anim = o.AddComponent<AnimationController>();
  auto* sr = o.GetComponentInChildren<SpriteRenderer>();
  anim->comboSensitive = comboSensitive;
  // Without an atlas, or with an unknown animation name, the controller is still returned with its
  // combo flag set, so callers need no null check.
  if (!atlas) return anim;
  auto it = atlas->animations.find(animation);
  if (it == atlas->animations.end()) {
    Log::Warning(Str("no animation '", animation, "' in the sprite sheet"));
    return anim;
  }
  const AtlasAnimation& a = it->second;
  anim->defaultState = a.defaultState;
  anim->time = a.time;
  anim->animRanges.clear();
  for (const auto& r : a.ranges) {
    AnimationController::Range range;
    range.name = r.name;
    range.first = r.first;
    range.last = r.last;
    range.speed = r.speed;
    range.exit = r.exit;
    range.highPriority = r.highPriority;
    anim->animRanges.push_back(range);
  }
  anim->sprites.clear();
  std::vector<Sprite> frames;
  for (size_t i = 0; i < a.frames.size(); ++i) {
    // The controller holds only frame numbers, 0, 1, 2 for three frames, while the pictures stay
    // in the parallel frames list. onFrame turns the number back into a picture, so both lists
    // must grow together.
    anim->sprites.push_back(static_cast<int>(i));
    frames.push_back(atlas->GetSprite(a.frames[i]));
  }
  if (sr && !frames.empty()) {
    // The object shows the first range's opening frame before any animation step. With 4 frames, a
    // first of 6 is clamped to 3, and with no ranges frame 0 is used. The check for an empty list
    // matters, since the clamp's upper bound would otherwise be -1.
    sr->sprite = frames[static_cast<size_t>(std::clamp(a.ranges.empty() ? 0 : a.ranges[0].first, 0,
                                                       static_cast<int>(frames.size()) - 1))];
  }
  // The callback holds a Ref and asks it for the renderer on each call, so it does nothing once
  // that yields null. A raw pointer would give it no way to tell.
  Ref<SpriteRenderer> target = sr;
  anim->onFrame = [target, frames](int frame) {
    // A frame number outside the list leaves the current picture in place.
    if (SpriteRenderer* r = target.Get(); r && frame >= 0 && frame < static_cast<int>(frames.size())) {
      r->sprite = frames[static_cast<size_t>(frame)];
    }
  };
  return anim;
}

// A segment: a box on the "Ladder" layer; its tag must stay "Untagged" for rung credit.
TemplateRef SegmentTemplate(const Atlas* atlas, const std::string& name, float height, std::string sprite = {},
                            std::string animation = {}) {
  // The strings are captured by value because the builder runs after the arguments are gone. Only
  // the atlas is a pointer, and it has to outlive the templates.
  return MakeTemplate(name, [atlas, height, sprite, animation](GameObject& o) {
    o.layer = LADDER_LAYER;
    auto* box = o.AddComponent<BoxCollider>();
    box->size = {0.8f, height, 0.2f};
    // The sprite goes on before the animation, which looks for a renderer to drive. An empty name
    // skips either step, so a segment can be a bare box.
    if (!sprite.empty()) AddSprite(atlas, o, sprite, "Ladder", 0);
    if (!animation.empty()) Animate(atlas, o, animation, false);
  });
}

// A segment turned a quarter about the vertical axis (the top-blocked ladder's):
// its picture sits on a child turned back, so it faces the camera instead of
// showing its edge.
TemplateRef TurnedSegmentTemplate(const Atlas* atlas, const std::string& name, float height, std::string sprite,
                                  std::string animation = {}) {
  // The box stays on the segment and turns with it, while only the picture is turned back by 90
  // degrees. Unlike SegmentTemplate, this one adds its sprite unconditionally, and an animation
  // reaches it through the child search in Animate.
  return MakeTemplate(name, [atlas, height, sprite, animation](GameObject& o) {
    o.layer = LADDER_LAYER;
    o.AddComponent<BoxCollider>()->size = {0.8f, height, 0.2f};
    GameObject* art = o.scene().CreateObject("Sprite", &o);
    art->layer = o.layer;
    art->transform().SetLocalEulerAngles(glm::vec3(0, -90, 0));
    AddSprite(atlas, *art, sprite, "Ladder", 1);
    if (!animation.empty()) Animate(atlas, o, animation, false);
  });
}

// Ladder roots carry a kinematic body, a layer-10 box that the ladder fits to its
// segments, and their kind tag.
template <class L>
L* LadderRoot(GameObject& o, const char* tag) {
  // The ladder component is added last, so the body and the trigger box are already on the object
  // when it arrives. The box gets no size here.
  o.layer = ROOT_LAYER;
  o.tag = tag;
  o.AddComponent<RigidBody>();
  auto* box = o.AddComponent<BoxCollider>();
  box->isTrigger = true;
  return o.AddComponent<L>();
}

// A ladder kind: its root, its values from the scene data (under its name), and its
// segment templates.
template <class L>
TemplateRef LadderTemplate(const char* name, const char* tag, const LadderValues& v, std::function<void(L&)> segments) {
  // The values are copied into the builder, but the tag is kept as a bare pointer, so pass a
  // string literal or something else that lives as long as the template.
  return MakeTemplate(name, [v, tag, segments = std::move(segments)](GameObject& o) {
    L* l = LadderRoot<L>(o, tag);
    segments(*l);
    // The cast assigns just the LadderValues part of the component and leaves its segment
    // references alone. It runs after the segments callback, so a value set there would be
    // overwritten by the scene data.
    static_cast<LadderValues&>(*l) = v;
  });
}

// Segment templates come first, then the ladders built from them, then the remaining objects.
// Copying the struct copies references, not the templates themselves, which is why builders can
// capture it whole.
struct Templates {
  TemplateRef segment, slowSeg, medSeg, fastSeg, slideSeg, followSeg, snakeHead, snakeBody, snakeTail, revTop, revBottom, blockedTop, blockedSeg, brokenTop, hotSeg;
  TemplateRef slow, med, fast, slide, snake, rev, follow, broken, topBlocked, hot;
  TemplateRef coin, note, pop, ghost;
};

// The order of assignments matters. Builders below capture a copy of t as it is at that moment, so
// a template has to be assigned before the one that uses it; otherwise the copy holds an empty
// reference. Segments therefore precede ladders, and the ghost precedes the follow ladder.
Templates BuildTemplates(const MainSceneValues& values, const Atlas* atlas, const EffectTemplates& fx) {
  Templates t;
  // The middle piece of the reverse ladder, whose two ends have templates of their own further
  // down.
  t.segment = SegmentTemplate(atlas, "Segment", 0.5f, "ladder_reverse");
  t.slowSeg = SegmentTemplate(atlas, "SlowSegment", 0.5f, "ladder_slow");
  t.medSeg = SegmentTemplate(atlas, "MediumSegment", 0.5f, "ladder_medium");
  t.fastSeg = SegmentTemplate(atlas, "FastSegment", 0.5f, "ladder_fast");
  t.slideSeg = SegmentTemplate(atlas, "SlideSegment", 0.5f, "ladder_slide");
  t.followSeg = SegmentTemplate(atlas, "FollowSegment", 0.5f, "ladder_follow");
  t.snakeBody = SegmentTemplate(atlas, "SnakeBody", 2.0f, "snake_body");
  t.snakeHead = SegmentTemplate(atlas, "SnakeHead", 2.0f, "snake_head");
  t.snakeTail = SegmentTemplate(atlas, "SnakeTail", 2.0f, "snake_tail");
  t.revTop = SegmentTemplate(atlas, "ReverseTop", 0.5f, "ladder_reverse_top");
  t.revBottom = SegmentTemplate(atlas, "ReverseBottom", 0.5f, "ladder_reverse_bottom");
  // Only the top piece is animated; the segments under it keep a still picture. Both share one
  // height.
  t.blockedTop = TurnedSegmentTemplate(atlas, "BlockedTop", 0.5719f, "ladder_blocked_top", "fire");
  t.blockedSeg = TurnedSegmentTemplate(atlas, "BlockedSegment", 0.5719f, "ladder_blocked");
  t.brokenTop = SegmentTemplate(atlas, "BrokenTop", 0.5f, "ladder_broken_top");
  t.hotSeg = SegmentTemplate(atlas, "HotSegment", 0.5f, "ladder_hot0", "hot");

  const MainSceneValues& v = values;
  // For ladders made of a single repeated segment. The outer lambda may capture by reference since
  // it is used only inside this function, but the inner one is stored in the template and so
  // copies seg.
  auto plain = [&](const char* name, const char* tag, const TemplateRef& seg, const LadderValues& kind) {
    return LadderTemplate<Ladder>(name, tag, kind, [seg](Ladder& l) { l.ladderSeg = seg; });
  };
  t.slow = plain("SlowLadder", "Untagged", t.slowSeg, v.slow);
  t.med = plain("MediumLadder", "Untagged", t.medSeg, v.medium);
  t.fast = plain("FastLadder", "Untagged", t.fastSeg, v.fast);
  t.slide = plain("SlideUpLadder", "slide", t.slideSeg, v.slideUp);
  t.hot = plain("HotLadder", "Untagged", t.hotSeg, v.hot);
  // The copy of t is taken before t.snake is assigned, so the template does not hold a reference
  // to itself and can be freed normally.
  t.snake = LadderTemplate<Snake>("Snake", "Snake", v.snake, [t](Snake& l) {
    l.ladderSeg = t.snakeBody;
    l.headSeg = t.snakeHead;
    l.tailSeg = t.snakeTail;
  });
  t.rev = LadderTemplate<ReverseLadder>("ReverseLadder", "Reverse", v.reverse, [t](ReverseLadder& l) {
    l.ladderSeg = t.segment;
    l.topSeg = t.revTop;
    l.bottomSeg = t.revBottom;
  });
  t.broken = LadderTemplate<BrokenLadder>("BrokenLadder", "Untagged", v.broken, [t](BrokenLadder& l) {
    // The broken ladder has the slow ladder's segments for its body, and only its top piece is its
    // own.
    l.ladderSeg = t.slowSeg;
    l.ladderTopSeg = t.brokenTop;
  });
  t.topBlocked =
      LadderTemplate<TopBlockedLadder>("TopBlockedLadder", "Untagged", v.topBlocked, [t](TopBlockedLadder& l) {
        l.ladderSeg = t.blockedSeg;
        l.topLadderSeg = t.blockedTop;
      });

  const float ppu = v.pixelArt.pixelsPerUnit;
  // The effect templates are captured by value because the caller's copy is a local that ends with
  // BuildMainScene.
  t.ghost = MakeTemplate("Follower", [atlas, ppu, fx, move = v.move, follower = v.follower](GameObject& o) {
    o.tag = "Follow";
    o.layer = GHOST_LAYER;
    o.AddComponent<RigidBody>();
    auto* box = o.AddComponent<BoxCollider>();
    box->size = {0.6f, 0.8f, 0.2f};
    // Order -1 on the "Player" sorting layer puts ghosts behind the player, who is drawn there at
    // order 0.
    AddSnappedSprite(atlas, o, "ghost_idle0", "Player", -1, ppu);
    Animate(atlas, o, "ghost", true);
    AddEmitters(o, fx, true);
    auto* mc = o.AddComponent<LoggedMovementController>();
    // The ghost gets the same movement values as the player, so tuning the "MovementController"
    // section changes both. What belongs to the follower alone comes from its own struct on the
    // next line.
    static_cast<MoveValues&>(*mc) = move;
    static_cast<FollowerValues&>(*mc) = follower;
  });
  // This kind takes two structs from the one "FollowLadder" section: the common ladder values are
  // applied by LadderTemplate, the follower-specific ones here.
  t.follow = LadderTemplate<FollowLadder>("FollowLadder", "Follow", v.follow, [t, fl = v.followLadder](FollowLadder& l) {
    l.ladderSeg = t.followSeg;
    l.follower = t.ghost;
    static_cast<FollowLadderValues&>(l) = fl;
  });

  t.note = fx.note;
  t.pop = fx.coinPop;
  // The CoinSpin is made once, when the template is, and each coin receives the same pointer.
  // Making it inside the builder would give every coin a separate one.
  t.coin = MakeTemplate("Coin", [atlas, ppu, coin = v.coin, note = t.note, pop = t.pop,
                                 spin = std::make_shared<CoinSpin>()](GameObject& o) {
    o.tag = "Coin";
    o.layer = COIN_LAYER;
    o.AddComponent<RigidBody>();
    auto* box = o.AddComponent<BoxCollider>();
    box->size = {0.5f, 0.5f, 0.2f};
    box->isTrigger = true;
    // The coin turns about its vertical axis, so one face is all it needs.
    AddSnappedSprite(atlas, o, "coin_0", "Ladder", 5, ppu);
    auto* c = o.AddComponent<Coin>();
    static_cast<CoinValues&>(*c) = coin;
    c->note = note;
    c->pop = pop;
    c->spin = spin;
  });
  return t;
}

// Pairs each sound's member of AudioController with a file name, so a new sound needs one more row
// here. "climb", for example, loads from audio/climb.wav under the assets folder.
void LoadClips(AudioController& audio, const std::string& assets) {
  struct Entry {
    AudioSource AudioController::*source;
    const char* file;
  };
  const Entry entries[] = {
      {&AudioController::climbing, "climb"},          {&AudioController::backgroundBump, "bump"},
      {&AudioController::comboDone, "combo_done"},    {&AudioController::jump, "jump"},
      {&AudioController::cath, "catch"},              {&AudioController::coin, "coin"},
      {&AudioController::death, "death"},             {&AudioController::boost, "boost"},
      {&AudioController::reverse, "reverse"},         {&AudioController::snake, "snake"},
      {&AudioController::followerSpawn, "ghost_spawn"}, {&AudioController::followerDeath, "ghost_death"},
      {&AudioController::followerGrab, "ghost_grab"},     {&AudioController::tallyTick, "tally_tick"},
      {&AudioController::tallyDone, "tally_done"},        {&AudioController::climbTick, "climb_tick"},
  };
  for (const Entry& e : entries) {
    const std::string path = assets + "/audio/" + e.file + ".wav";
    WavLoadResult loaded = LoadWav(path);
    AudioClipPtr clip = loaded.clip;
    // A sound that fails to load gets a generated tone and a warning naming the file, so each
    // source in the table ends up with a clip.
    if (!clip) {
      Log::Warning(Str("sound ", path, ": ", loaded.error, "; using a placeholder beep"));
      clip = AudioClip::Tone(660.0f, 0.05f, 48000, 0.2f);
    }
    (audio.*e.source).SetClip(clip);
  }
}

// The game's own levels. A broken file is left out with its errors in the log;
// with none left the mode still plays, from a plain built-in level.
std::vector<std::string> LoadLevels(const std::string& folder) {
  // A false result is only logged, and whatever levels did load are still used.
  std::vector<LevelFile> files;
  std::ostringstream report;
  if (!LoadLevelFolder(folder, files, report)) Log::Error(Str("levels: ", report.str()));
  std::vector<std::string> texts;
  for (LevelFile& f : files) texts.push_back(std::move(f.text));
  // Two mirrored rows of seven cells each, written in the same text form as a level file. This
  // keeps the returned list from ever being empty.
  if (texts.empty()) texts.push_back("1 2 1 2 1 2 1\n2 1 2 1 2 1 2\n");
  return texts;
}

// The sprite player; it waits above the view until the first ladder comes.
void BuildPlayer(Scene& scene, GameManager& gm, const Atlas* atlas, const EffectTemplates& fx,
                 const MainSceneValues& values) {
  GameObject* player = scene.CreateObject("Player");
  player->tag = "Player";
  player->layer = PLAYER_LAYER;
  // With the default camera at y 1 and a view 16 units high, the upper edge is at 9, so a start at
  // 30 is well out of sight.
  player->transform().SetPosition({0, 30, CHARACTER_Z});
  player->AddComponent<RigidBody>();
  auto* box = player->AddComponent<BoxCollider>();
  box->size = {0.6f, 0.8f, 0.2f};
  AddSnappedSprite(atlas, *player, "player_idle0", "Player", 0, values.pixelArt.pixelsPerUnit);
  Animate(atlas, *player, "player", true);
  AddEmitters(*player, fx, false);
  static_cast<CatchSquashValues&>(*player->AddComponent<CatchSquash>()) = values.catchSquash;
  // Any text other than "keyboard" selects touch, including a misspelt one.
  const bool keyboard = values.player.controller == "keyboard";
  // Both controllers are put on the player with the same movement values, and exactly one is
  // enabled. The game manager must be given that same one, which is why the choice at the end
  // tests the same flag.
  auto* touch = player->AddComponent<MovementController>();
  auto* keys = player->AddComponent<WindowsMovementController>();
  static_cast<MoveValues&>(*touch) = values.move;
  static_cast<MoveValues&>(*keys) = values.move;
  touch->SetEnabled(!keyboard);
  keys->SetEnabled(keyboard);

  gm.player = keyboard ? static_cast<MovementController*>(keys) : touch;
}

}  // namespace

// Walks Sections with a generic lambda, since each section fills a different struct type, then
// repairs the ladder sizes that the data may have set badly.
MainSceneValues MainSceneValues::Read(const SceneData& data) {
  MainSceneValues v;
  v.Sections([&](const char* section, auto& values) { data.Read(section, values); });
  for (LadderValues* l : {&v.slow, &v.medium, &v.fast, &v.slideUp, &v.snake, &v.reverse, &v.follow, &v.broken,
                          &v.topBlocked, &v.hot}) {
    // The minimum is settled first because the maximum is measured against it. Sizes 0 and -2
    // become 1 and 1, while 6 and 4 become 6 and 6. A new ladder kind has to be added to this list
    // as well as to Sections.
    l->minSize = std::max(1, l->minSize);
    l->maxSize = std::max(l->minSize, l->maxSize);
  }
  return v;
}

// Works in stages that depend on each other: data, physics layers, values, templates, then the
// objects with their links, and the sound clips last. The variant decides the data file, the
// active generator and who the character is.
void BuildMainScene(Scene& scene, const SceneOptions& options, const MainSceneVariant& variant) {
  const SceneData data = SceneData::Load(options.assetsPath + "/scenes/" + variant.data + ".json");
  // Physics may be absent, and then the layer setup is skipped. It is done before any object of
  // the scene is created.
  if (PhysicsSystem* physics = scene.services.physics) {
    physics->world.SetLayerName(LADDER_LAYER, "Ladder");
    // Segments are only ever met by the climbers' rays; ladders meet each other
    // through their roots' boxes. Leaving segments out of contacts keeps the step cheap.
    for (int layer = 0; layer < kLayerCount; ++layer) physics->IgnoreLayerCollision(LADDER_LAYER, layer);
  }
  const MainSceneValues values = MainSceneValues::Read(data);
  scene.time.fixedDeltaTime = values.time.fixedDeltaTime;

  // Without a render context (the rules alone) every sprite is empty.
  static const Atlas kNoSprites;
  RenderContext* render = scene.services.render;
  // The pointer is never null from here on. Template builders keep it after this function returns,
  // so the fallback atlas has to be static rather than a local.
  const Atlas* atlas = render ? &render->SharedAtlas(options.assetsPath + "/sprites") : &kNoSprites;
  const EffectTemplates fx = MakeEffectTemplates(*atlas, data);
  const Templates t = BuildTemplates(values, atlas, fx);
  // Declared outside the scope because the clips and the volume are set after the scope has
  // closed.
  AudioController* audio = nullptr;
  {
    // The objects are created and linked to one another inside this scope. The templates were made
    // above it, and the generators only receive references to them.
    Scene::BuildScope build(scene);

    GameObject* cam = scene.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    // The main game's camera starts at y 1; a variant may put it elsewhere.
    const CameraValues& cv = values.camera;
    // Only the height comes from the scene data; x and depth are fixed here.
    cam->transform().SetPosition({0, cv.y, -10});
    auto* camera = cam->AddComponent<Camera>();
    camera->orthographicSize = cv.orthographicSize;
    camera->backgroundColor = glm::vec4(cv.backgroundR, cv.backgroundG, cv.backgroundB, 1.0f);
    // Before the scroller, so that its first frame already sees the pixel-art view size.
    auto* pixelArt = cam->AddComponent<PixelArtCamera>();
    pixelArt->pixels = {values.pixelArt.width, values.pixelArt.height};
    pixelArt->pixelsPerUnit = values.pixelArt.pixelsPerUnit;
    pixelArt->letterbox = values.pixelArt.letterbox;
    if (variant.cameraScroller) cam->AddComponent<CameraScroller>();

    GameObject* managerObject = scene.CreateObject("GameManager");
    auto* gm = managerObject->AddComponent<GameManager>();
    const OnlineConfig online = ReadOnlineConfig(options.assetsPath);
    // A server from the launch options wins over the config file. Trailing slashes are stripped
    // because the paths appended later begin with one, and the loop tests for empty first since
    // back() needs at least one character. The leaderboard uses the same trimmed text.
    std::string server = options.serverUrl.empty() ? online.server : options.serverUrl;
    while (!server.empty() && server.back() == '/') server.pop_back();
    gm->seedURL = server + "/zumbar/GetSeed.php";
    // Tests whether a seed was given, not its value, so a seed of 0 counts as fixed. The earlier
    // seed and its step are looked at only when a fixed seed is present.
    if (options.seed) {
      gm->useFixedSeed = true;
      gm->fixedSeed = *options.seed;
      if (options.seedBefore) {
        gm->seedBefore = *options.seedBefore;
        gm->seedStep = options.seedStep;
      }
    }
    auto* logger = managerObject->AddComponent<Logger>();
    static_cast<LoggerValues&>(*logger) = values.logger;

    GameObject* generatorObject = scene.CreateObject("LadderGenerator");
    // The active state is set before the generator component is added. The same is done for the
    // other two generators and the coins, so at most one world is on at the start.
    generatorObject->SetActive(variant.mode == GameMode::Mode::Classic);
    // Filled by position, so this list must follow the field order of LadderKinds. A swap would
    // still compile, as the entries share one type, and would put the wrong ladders in the world.
    const LadderKinds kinds{t.slow, t.med, t.fast, t.slide, t.snake, t.rev, t.follow};
    auto* gen = generatorObject->AddComponent<LadderGenerator>();
    static_cast<LadderKinds&>(*gen) = kinds;
    if (variant.plainLadders) {
      // Replaces four of the kinds just copied in, so this has to come after that copy. The kinds
      // object itself is untouched, and the levels generator below still receives the full set.
      gen->slideUpLad = gen->followLad = t.slow;
      gen->snake = t.med;
      gen->revLad = t.fast;
    }
    static_cast<LadderGeneratorValues&>(*gen) = values.ladderGenerator;

    // The other two ways to build the world; the mode switches one of them in.
    // Off ones never start, so they draw nothing from the shared generator.
    GameObject* tablesObject = scene.CreateObject("LadderGenerator1");
    tablesObject->SetActive(variant.mode == GameMode::Mode::Tables);
    auto* tables = tablesObject->AddComponent<LadderGenerator1>();
    // This generator does not use LadderKinds: it shares the three speed ladders and adds the
    // blocked, broken and hot ones.
    tables->slowLadder = t.slow;
    tables->medLadder = t.med;
    tables->fastLadder = t.fast;
    tables->blockedLadder = t.topBlocked;
    tables->brokenLadder = t.broken;
    tables->hotLadder = t.hot;
    static_cast<LadderGenerator1Values&>(*tables) = values.ladderGenerator1;

    GameObject* levelsObject = scene.CreateObject("LadderGenerator2");
    levelsObject->SetActive(variant.mode == GameMode::Mode::Levels);
    auto* levels = levelsObject->AddComponent<LadderGenerator2>();
    static_cast<LadderKinds&>(*levels) = kinds;
    static_cast<LadderGenerator2Values&>(*levels) = values.ladderGenerator2;
    levels->levels = options.levels;
    // The folder is read only when the options bring no levels. It happens in every mode, not just
    // Levels, because the player may switch worlds after the scene is built.
    if (levels->levels.empty()) levels->levels = LoadLevels(options.assetsPath + "/levels");

    GameObject* coinObject = scene.CreateObject("CoinGenerator");
    // Coins are on at the start only in the classic world. The merged note added further down
    // lives on this object too and so shares its active state.
    coinObject->SetActive(variant.mode == GameMode::Mode::Classic);
    auto* coins = coinObject->AddComponent<CoinGenerator>();
    coins->coin = t.coin;
    static_cast<CoinGeneratorValues&>(*coins) = values.coinGenerator;

    // Background: the analyser comes first so the lines read this frame's levels.
    auto* spectrum = scene.CreateObject("AudioSpectrum")->AddComponent<AudioSpectrum>();
    static_cast<AudioSpectrumValues&>(*spectrum) = values.audioSpectrum;
    GameObject* backgroundObject = scene.CreateObject("BackgroundGenerator");
    auto* background = backgroundObject->AddComponent<BackgroundGenerator>();
    static_cast<BackgroundGeneratorValues&>(*background) = values.backgroundGenerator;
    // The line values are copied into the builder, because the struct they come from is a local of
    // this function.
    background->bgl = MakeTemplate("BackgroundLine", [line = values.backgroundLine](GameObject& o) {
      auto* lr = o.AddComponent<LineRenderer>();
      // The line's colour is drawn as given, not tinted by itself through the material.
      lr->material.shader = Shader::Find("Unlit/VertexColor");
      lr->widthMultiplier = line.width;
      lr->sortingLayerName = "Background";
      lr->sortingOrder = line.sortingOrder;
      o.AddComponent<BackgroundLine>();
    });

    GameObject* audioObject = scene.CreateObject("Audio");
    audio = audioObject->AddComponent<AudioController>();
    static_cast<AudioControllerValues&>(*audio) = values.audioController;
    auto* music = audioObject->AddComponent<MusicPlayer>();
    static_cast<MusicValues&>(*music) = values.music;
    const std::string musicPath = options.assetsPath + "/audio/music.wav";
    // Unlike the effect sounds, missing music gets no placeholder: the clip is left unset and a
    // warning is logged.
    if (WavLoadResult loaded = LoadWav(musicPath)) {
      music->clip = loaded.clip;
    } else {
      Log::Warning(Str("music ", musicPath, ": ", loaded.error));
    }

    if (variant.character) {
      // A custom character replaces the whole other branch, so the death effect and the merged
      // note are absent too. It is given the scene data to read sections of its own.
      variant.character(scene, *gm, data);
    } else {
      BuildPlayer(scene, *gm, atlas, fx, values);
      auto* death = managerObject->AddComponent<DeathEffect>();
      static_cast<DeathEffectValues&>(*death) = values.deathEffect;
      death->fallFrames = {atlas->GetSprite("player_fall0"), atlas->GetSprite("player_fall1")};
      auto* note = coinObject->AddComponent<MergedNote>();
      static_cast<MergedNoteValues&>(*note) = values.mergedNote;
      // The lookup goes by tag and depends on BuildPlayer having run already.
      note->follow = scene.FindWithTag("Player");
      note->color = fx.noteColor;
    }
    // The character's sounds come from its column.
    audio->panSubject = scene.FindWithTag("Player");
    // The manager is given the classic generator and coins whichever mode is active at the start.
    gm->ladderGenerator = gen;
    gm->coinGenerator = coins;
    gm->backgroundGenerator = background;
    gm->logger = logger;

    GameObject* leaderboardObject = scene.CreateObject("Leaderboard");
    auto* leaderboard = leaderboardObject->AddComponent<Leaderboard>();
    leaderboard->serverUrl = server;
    leaderboard->key = online.key;
    gm->leaderboard = leaderboard;

    // The tables and levels worlds are for the sprite player; the 3D climber keeps the classic one.
    if (variant.worldChoice) {
      auto* modes = managerObject->AddComponent<GameMode>();
      modes->chunks = gen;
      modes->coins = coins;
      modes->tables = tables;
      modes->levels = levels;
      modes->mode = variant.mode;
    }

    // What each special ladder does, told the first time one comes into view.
    auto* callouts = managerObject->AddComponent<LadderCallouts>();
    static_cast<CalloutValues&>(*callouts) = values.callouts;
    // These are the two objects whose generators hold LadderKinds, and with it the slide, snake,
    // reverse and follow ladders.
    callouts->worlds = {generatorObject, levelsObject};

    // Comes after the manager has its generators, logger and leaderboard, so the screens are built
    // against a fully linked one.
    BuildScreens(scene, *gm, *atlas, data);
    // The view and the letterbox are known from the start, so the UI lays out
    // and maps touches on the same image as the first frame draws.
    pixelArt->SetupRenderTexture();

    if (options.autostart) {
      auto* autostart = managerObject->AddComponent<AutoStart>();
      autostart->runs = options.runs;
    }
  }
  // The audio controller is created unconditionally above, so the pointer is set by now.
  LoadClips(*audio, options.assetsPath);
  audio->launchVolumeDb = options.volumeDb;
  audio->muted = options.mute;
}

}  // namespace rr
