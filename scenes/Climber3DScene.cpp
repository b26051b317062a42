/*
 * Builds the 3D climber's scene by running the main scene's builder with a variant whose character
 * callback is BuildClimber. That callback creates the light, the player with its model and dust,
 * and the brick generator, taking the tuning from SceneData with defaults given in the code.
 * Objects needed later, such as bricks and chips, are described by templates: closures that hold
 * their values and shared meshes and fill in a new object when run. Missing model or animation
 * files are logged and the scene is still built.
 */
#include "scenes/Climber3DScene.h"

#include <memory>

#include "effects/ParticleEffect.h"
#include "effects/ParticleMover.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Animator.h"
#include "engine/render/Gltf.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "game/GameManager.h"
#include "game/Layers.h"
#include "player/Brick.h"
#include "player/BrickBreak.h"
#include "player/BrickGenerator.h"
#include "player/PlayerController.h"
#include "scenes/MainScene.h"
#include "scenes/SceneData.h"

namespace rr {
namespace {


// A missing key gives the fallback silently, while a malformed one is also logged. The value is
// taken whole or not at all: [1, 2] yields the full fallback, not a mix.
glm::vec3 Vec3(const SceneData& data, const std::string& section, const std::string& key, glm::vec3 fallback) {
  const nlohmann::json* v = data.Find(section, key);
  if (!v || !v->is_array() || v->size() != 3 || !(*v)[0].is_number() || !(*v)[1].is_number() || !(*v)[2].is_number()) {
    if (v) Log::Warning(Str("scene data: ", section, ".", key, " is not [x, y, z]; using the default"));
    return fallback;
  }
  return {(*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>()};
}

// "#rrggbb" (anything else: white, logged).
glm::vec4 Colour(const std::string& s) {
  // The length and digit checks come first so that stoul gets exactly six hex digits and cannot
  // throw or overflow.
  if (s.size() == 7 && s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
    const unsigned v = static_cast<unsigned>(std::stoul(s.substr(1), nullptr, 16));
    // "#a4462c" splits into 164, 70 and 44, giving about 0.643, 0.275 and 0.173 with full alpha.
    return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f, 1};
  }
  Log::Warning(Str("scene data: colour '", s, "' is not #rrggbb"));
  return glm::vec4(1);
}

// The fallback goes through the same parser, so it must be written as #rrggbb too. A string in the
// data that fails to parse ends up white, not as the fallback.
glm::vec4 ColourValue(const SceneData& data, const std::string& section, const std::string& key, const char* fallback) {
  return Colour(data.String(section, key, fallback));
}

MeshPtr BoxMesh(glm::vec3 size, glm::vec4 colour) {
  auto m = std::make_shared<Mesh>();
  Mesh::AppendBox(*m, glm::vec3(0), size, colour);
  return m;
}

// A small cube thrown by a particle effect.
TemplateRef Chip(const std::string& name, glm::vec3 size, float life, float shrink, bool gravity, bool lit) {
  // Built once, outside the closure, so all chips from one template share a single mesh through
  // the captured pointer.
  MeshPtr mesh = BoxMesh(size, glm::vec4(1, 1, 1, 1));
  // Captures by value because the closure runs after this function has returned and its parameters
  // are gone.
  return std::make_shared<Template>(Template{name, [=](GameObject& o) {
    o.layer = EFFECTS_LAYER;
    auto* mr = o.AddComponent<MeshRenderer>();
    mr->mesh = mesh;
    mr->lit = lit;
    auto* pm = o.AddComponent<ParticleMover>();
    pm->life = life;
    pm->scaleSpeed = shrink;
    pm->useGravity = gravity;
  }});
}

TemplateRef BrickBreakTemplate(const SceneData& data) {
  const std::string s = "BrickBreak";
  TemplateRef chip = Chip("BrickChip", glm::vec3(data.Float(s, "chipSize", 0.14f)), data.Float(s, "life", 0.6f),
                          data.Float(s, "shrink", 0.8f), true, true);
  const int count = data.Int(s, "count", 10);
  const glm::vec3 jitter = Vec3(data, s, "jitter", {4, 3, 1});
  const glm::vec3 velocity = Vec3(data, s, "velocity", {0, 4, 0});
  // Read from the "Brick" section, not "BrickBreak", so the fragments keep the colour of the brick
  // when it is retuned.
  const glm::vec4 colour = ColourValue(data, "Brick", "colour", "#a4462c");
  return std::make_shared<Template>(Template{"BrickBreak", [=](GameObject& o) {
    o.layer = EFFECTS_LAYER;
    auto* fx = o.AddComponent<ParticleEffect>();
    fx->particle = chip;
    fx->burst = count;
    fx->duration = 0.01f;
    fx->spread = {0.35f, 0.15f, 0.15f};
    fx->velocity = velocity;
    fx->jitter = jitter;
    fx->color = colour;
    fx->playOnAwake = true;
    o.AddComponent<BrickBreak>();
  }});
}

TemplateRef BrickTemplate(const SceneData& data) {
  const std::string s = "Brick";
  const glm::vec3 size = Vec3(data, s, "size", {0.9f, 0.45f, 0.45f});
  auto mesh = std::make_shared<Mesh>();
  const glm::vec4 colour = ColourValue(data, s, "colour", "#a4462c");
  const glm::vec4 mortar = ColourValue(data, s, "mortar", "#d8c8a8");
  // With the default size the band added next is 0.072 wide and 0.468 high and deep against the
  // brick's 0.45. It stands out 0.009 on each side, so its faces do not lie in the same plane as
  // the brick's and flicker.
  Mesh::AppendBox(*mesh, glm::vec3(0), size, glm::vec4(glm::vec3(colour), 0));
  // A pale band of mortar round the middle, so a falling block reads as a brick.
  Mesh::AppendBox(*mesh, glm::vec3(0), glm::vec3(size.x * 0.08f, size.y * 1.04f, size.z * 1.04f),
                  glm::vec4(glm::vec3(mortar), 0));
  // Both speeds are negative by default, so minVel is the faster fall. Keep minVel at or below
  // maxVel when tuning.
  const float minVel = data.Float(s, "minVel", -5), maxVel = data.Float(s, "maxVel", -2.5f);
  // Made here and captured, so all bricks share one break template and the scene data is read
  // once, not per brick.
  TemplateRef brickBreak = BrickBreakTemplate(data);
  return std::make_shared<Template>(Template{"Brick", [=](GameObject& o) {
    o.tag = "Brick";
    o.layer = BRICK_LAYER;
    o.AddComponent<RigidBody>();
    auto* box = o.AddComponent<BoxCollider>();
    box->size = size;
    box->isTrigger = true;
    auto* mr = o.AddComponent<MeshRenderer>();
    mr->mesh = mesh;
    auto* b = o.AddComponent<Brick>();
    b->minVel = minVel;
    b->maxVel = maxVel;
    b->brickBreak = brickBreak;
  }});
}

// Needs to run once per scene, since each call adds another light, player and generator.
void BuildClimber(Scene& scene, GameManager& gm, const SceneData& data, const std::string& assets) {
  if (PhysicsSystem* ph = scene.services.physics) {
    // Bricks meet the climber only.
    for (int other : {BRICK_LAYER, ROOT_LAYER, COIN_LAYER, EFFECTS_LAYER}) ph->IgnoreLayerCollision(BRICK_LAYER, other);
  }
  GameObject* lightObject = scene.CreateObject("Light");
  lightObject->transform().SetRotation(Transform::FromEuler(Vec3(data, "Light", "euler", {50, -30, 0})));
  auto* light = lightObject->AddComponent<Light>();
  light->color = glm::vec3(ColourValue(data, "Light", "colour", "#fff4e0"));
  light->intensity = data.Float("Light", "intensity", 0.8f);
  light->ambient = glm::vec3(ColourValue(data, "Light", "ambient", "#4a4a66"));
  light->bands = data.Int("Light", "bands", 3);

  const std::string p = "PlayerController";
  GameObject* player = scene.CreateObject("Player");
  player->tag = "Player";
  player->layer = PLAYER_LAYER;
  // The same height that PlayerController::Reset uses, so the climber waits where a life begins.
  player->transform().SetPosition({0, 15, PlayerController::CLIMBER_Z});
  player->AddComponent<RigidBody>();
  auto* box = player->AddComponent<BoxCollider>();
  box->size = Vec3(data, p, "colliderSize", {0.45f, 1.1f, 0.3f});

  // The model is a child, so its offset and scale from the data change the visuals while the
  // collider on the player keeps its size.
  GameObject* model = scene.CreateObject("Model", player);
  model->transform().SetLocalPosition(Vec3(data, p, "modelOffset", {0, 0, 0}));
  model->transform().SetLocalScale(glm::vec3(data.Float(p, "modelScale", 1)));
  auto* skin = model->AddComponent<SkinnedMeshRenderer>();
  auto* anim = model->AddComponent<Animator>();
  anim->renderer = skin;
  const std::string modelPath = assets + "/models/" + data.String(p, "model", "climber.glb");
  // A failed load is not fatal: the renderer stays without a mesh, but the body, collider and
  // controller are still set up and the game can be played.
  if (GltfResult loaded = LoadGltf(modelPath)) {
    anim->model = loaded.model;
    skin->mesh = loaded.model->mesh;
  } else {
    Log::Error(Str("3D climber: ", loaded.error, "; the climber plays unseen"));
  }
  const std::string machinePath = assets + "/models/" + data.String(p, "animation", "climber_anim.json");
  if (AnimatorControllerResult machine = LoadAnimatorController(machinePath)) {
    anim->controller = machine.controller;
  } else {
    Log::Error(Str("3D climber: ", machine.error, "; the climber holds its bind pose"));
  }

  // It must stay below the player: the controller is not given the dust here but finds it in its
  // children in Start.
  GameObject* dustObject = scene.CreateObject("Dust", player);
  dustObject->transform().SetLocalPosition(Vec3(data, "Dust", "offset", {0, -0.55f, -0.1f}));
  auto* dust = dustObject->AddComponent<ParticleEffect>();
  // The two false values turn off gravity and lighting, unlike the brick chips, which have both.
  dust->particle = Chip("DustPuff", glm::vec3(data.Float("Dust", "size", 0.08f)), data.Float("Dust", "life", 0.5f),
                        data.Float("Dust", "shrink", 0.12f), false, false);
  dust->rate = data.Float("Dust", "rate", 14);
  dust->spread = {0.15f, 0.02f, 0.05f};
  dust->velocity = Vec3(data, "Dust", "velocity", {0, -1.2f, -0.2f});
  dust->jitter = Vec3(data, "Dust", "jitter", {0.6f, 0.3f, 0.1f});
  dust->color = ColourValue(data, "Dust", "colour", "#c8bca8");

  auto* pc = player->AddComponent<PlayerController>();
  // The controller's own initial values serve as fallbacks here and below, so the defaults are
  // kept in one place, its header.
  pc->leanJumpVel = Vec3(data, p, "leanJumpVel", pc->leanJumpVel);
  pc->topJumpVel = Vec3(data, p, "topJumpVel", pc->topJumpVel);
  pc->moveSpeed = data.Float(p, "moveSpeed", pc->moveSpeed);
  pc->gravity = data.Float(p, "gravity", pc->gravity);
  pc->coinValue = data.Int(p, "coinValue", pc->coinValue);
  // Setting both references here means Start has no need to search the children for them.
  pc->renderer = skin;
  pc->anim = anim;
  // The list in the data replaces the skins instead of adding to them. Entries that are not
  // strings are skipped, while strings that are not colours become white.
  pc->skins.clear();
  if (const nlohmann::json* skins = data.Find(p, "skins"); skins && skins->is_array()) {
    for (const auto& c : *skins)
      if (c.is_string()) pc->skins.push_back(Colour(c.get<std::string>()));
  }
  // Keeps at least one skin in the list, because SetSkin does nothing when it is empty.
  if (pc->skins.empty()) pc->skins.push_back(glm::vec4(0.85f, 0.3f, 0.25f, 1));

  GameObject* bricks = scene.CreateObject("BrickGenerator");
  auto* gen = bricks->AddComponent<BrickGenerator>();
  gen->brick = BrickTemplate(data);
  // Takes the controller itself, so this has to come after the player has been built.
  gen->player = pc;
  gen->columnSpacing = data.Float("BrickGenerator", "columnSpacing", 1.25f);
  (void)gm;
}

}  // namespace

// The assets path is copied into the callback, so the callback does not depend on how long options
// lives.
void BuildClimber3DScene(Scene& scene, const SceneOptions& options) {
  MainSceneVariant v;
  v.data = "climber3d";
  v.cameraScroller = false;
  v.plainLadders = true;
  v.character = [assets = options.assetsPath](Scene& s, GameManager& gm, const SceneData& data) {
    BuildClimber(s, gm, data, assets);
  };
  BuildMainScene(scene, options, v);
}

}  // namespace rr
