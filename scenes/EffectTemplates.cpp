/*
 * Turns the "Effects" section of the scene data and the atlas's sprites and colour lists into the
 * templates and palettes that a character's effects use. MakeEffectTemplates gathers them in one
 * EffectTemplates bundle, and AddEmitters hands the parts to four emitter components on a
 * character. Values pass through up to three layers: the struct's defaults, the defaults given for
 * one effect, and then the scene data. The note and coin pop templates can also be made on their
 * own.
 */
#include "scenes/EffectTemplates.h"

#include <memory>
#include <string>
#include <type_traits>

#include "effects/BoostParticle.h"
#include "effects/ComboParticle.h"
#include "effects/FollowerDeathParticle.h"
#include "effects/LadderHitParticle.h"
#include "effects/ParticleMover.h"
#include "effects/PopParticle.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Atlas.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "game/Layers.h"
#include "scenes/SceneData.h"

namespace rr {
namespace {

// Each key read below is looked up in this section.
constexpr const char* kSection = "Effects";

// Tuning of one particle template, from "<prefix>Life", "<prefix>Scale", ...
struct ParticleValues {
  // These values hold where neither the effect's own defaults nor the scene data say otherwise.
  float life = 0.5f;
  float scale = 1;
  float scaleSpeed = 0;
  glm::vec3 speed{0};
  bool useGravity = false;
  std::string sortingLayer = "Player";
};

// The parameter v carries the effect's defaults in and the result out. With prefix "combo", a
// missing comboLife keeps 0.4, and a comboSpeedY replaces the -1.5 while speed.x stays as it was.
ParticleValues ReadParticle(const SceneData& data, const std::string& prefix, ParticleValues v) {
  // Life and scale are always set in the scene; the motion keys only where a
  // template moves on its own, so a missing one is no mistake.
  auto optional = [&](const std::string& key, auto& value) {
    // Looks the key up first, so the typed getters are not asked for one that is absent.
    if (!data.Find(kSection, prefix + key)) return;
    using T = std::decay_t<decltype(value)>;
    // The field's type picks the getter. Whatever is neither bool nor string is read as a float,
    // so a new kind of field needs its own branch.
    if constexpr (std::is_same_v<T, bool>) {
      value = data.Bool(kSection, prefix + key, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      value = data.String(kSection, prefix + key, value);
    } else {
      value = data.Float(kSection, prefix + key, value);
    }
  };
  v.life = data.Float(kSection, prefix + "Life", v.life);
  v.scale = data.Float(kSection, prefix + "Scale", v.scale);
  optional("ScaleSpeed", v.scaleSpeed);
  optional("SpeedX", v.speed.x);
  optional("SpeedY", v.speed.y);
  optional("Gravity", v.useGravity);
  optional("SortingLayer", v.sortingLayer);
  return v;
}

TemplateRef ParticleTemplate(std::string name, Sprite sprite, const ParticleValues& v) {
  // The sprite and values are copied into the closure, so the template stays valid after the atlas
  // reference and the values passed in are gone.
  return std::make_shared<Template>(Template{std::move(name), [sprite, v](GameObject& o) {
    o.layer = EFFECTS_LAYER;
    o.transform().SetLocalScale(glm::vec3(v.scale));
    auto* sr = o.AddComponent<SpriteRenderer>();
    sr->sprite = sprite;
    sr->sortingLayerName = v.sortingLayer;
    auto* pm = o.AddComponent<ParticleMover>();
    pm->life = v.life;
    pm->scaleSpeed = v.scaleSpeed;
    pm->speed = v.speed;
    pm->useGravity = v.useGravity;
  }});
}

// A colour list: the name of one of the atlas's lists, or an array of "#rrggbb[aa]".
std::vector<glm::vec4> ReadColors(const Atlas& atlas, const SceneData& data, const std::string& key,
                                  const std::string& fallbackList) {
  // Stays in force when the key is missing or has the wrong type; a string in the data replaces
  // it.
  std::string list = fallbackList;
  if (const nlohmann::json* v = data.Find(kSection, key)) {
    if (v->is_string()) {
      list = v->get<std::string>();
    } else if (v->is_array()) {
      std::vector<glm::vec4> out;
      for (const auto& e : *v) {
        glm::vec4 c(1);
        if (!e.is_string() || !ParseHexColor(e.get<std::string>(), c)) {
          Log::Warning(Str("Effects.", key, ": an entry is not a colour; using white"));
          // Set again so the entry is white whatever the failed parse left in c. The entry keeps
          // its place, so the list has as many colours as the array.
          c = glm::vec4(1);
        }
        out.push_back(c);
      }
      // An array is final even when empty: the result is then an empty list, not the fallback.
      return out;
    } else {
      Log::Warning(Str("Effects.", key, " has the wrong type; using the atlas list ", fallbackList));
    }
  }
  auto it = atlas.colors.find(list);
  if (it == atlas.colors.end()) {
    Log::Warning(Str("the atlas has no colour list ", list));
    // An unknown name in the data also ends here; the fallback list is not tried in its place.
    // Callers must therefore cope with an empty list.
    return {};
  }
  return it->second;
}

// Numbering starts at 0: "fx_combo_" with a count of 6 asks for fx_combo_0 to fx_combo_5.
std::vector<Sprite> Sprites(const Atlas& atlas, const std::string& prefix, int count) {
  std::vector<Sprite> out;
  for (int i = 0; i < count; ++i) out.push_back(atlas.GetSprite(prefix + std::to_string(i)));
  return out;
}

}  // namespace

EffectTemplates MakeEffectTemplates(const Atlas& atlas, const SceneData& data) {
  EffectTemplates fx;
  // The boost afterimage takes the character's frame when it is made.
  fx.boost = ParticleTemplate("BoostParticle", Sprite{}, ReadParticle(data, "boost", {.life = 0.5f}));
  // The sprite is blank because the combo's pictures travel separately in comboParts, which
  // AddEmitters passes to the emitter.
  fx.combo = ParticleTemplate("ComboParticle", Sprite{},
                              ReadParticle(data, "combo", {.life = 0.4f, .scaleSpeed = 1.5f, .speed = {0, -1.5f, 0}}));
  // Must be set before the next template, which copies it.
  fx.ghostSprite = atlas.GetSprite("fx_ghost");
  fx.followerDeath = ParticleTemplate("FollowerDeathParticle", fx.ghostSprite,
                                      ReadParticle(data, "followerDeath", {.life = 0.6f}));
  // Filled before the ladder hit template is made, since that reads its first element.
  fx.chipParts = {atlas.GetSprite("fx_chip")};
  fx.ladderHit = ParticleTemplate("LadderHitParticle", fx.chipParts[0],
                                  ReadParticle(data, "ladderHit", {.life = 0.8f, .scaleSpeed = 0.5f}));
  fx.comboParts = Sprites(atlas, "fx_combo_", 6);
  fx.boostColors = ReadColors(atlas, data, "boostColors", "boost");
  // Without its own key, the ghost's boost uses the same atlas list as the follower's death.
  fx.ghostBoostColors = ReadColors(atlas, data, "ghostBoostColors", "followerDeath");
  fx.comboColors = ReadColors(atlas, data, "comboColors", "combo");
  fx.followerDeathColors = ReadColors(atlas, data, "followerDeathColors", "followerDeath");
  fx.note = MakeNoteTemplate(atlas, data);
  const std::vector<glm::vec4> noteColors = ReadColors(atlas, data, "noteColor", "textGold");
  // Only the first colour of the list counts. When the list is empty, noteColor keeps the value it
  // has in a new bundle.
  if (!noteColors.empty()) fx.noteColor = noteColors.front();
  fx.coinPop = MakeCoinPopTemplate(atlas, data);
  return fx;
}

// Reads noteColor itself instead of taking it from a bundle, so it can be called alone. An empty
// list gives white text.
TemplateRef MakeNoteTemplate(const Atlas& atlas, const SceneData& data) {
  const float size = data.Float(kSection, "noteFontSize", 1.0f);
  const float life = data.Float(kSection, "noteLife", 8.0f);
  const std::vector<glm::vec4> colors = ReadColors(atlas, data, "noteColor", "textGold");
  const glm::vec4 color = colors.empty() ? glm::vec4(1) : colors.front();
  return std::make_shared<Template>(Template{"CoinNote", [size, life, color](GameObject& o) {
    o.layer = EFFECTS_LAYER;
    auto* pm = o.AddComponent<ParticleMover>();
    pm->life = life;
    auto* t = o.AddComponent<Text>();
    t->fontSize = size;
    t->color = color;
  }});
}

// By default the pop goes from scale 0.6 to 1.6 within a life of 0.18. Of the colour list only the
// first entry is used, or white when there is none.
TemplateRef MakeCoinPopTemplate(const Atlas& atlas, const SceneData& data) {
  const float life = data.Float(kSection, "coinPopLife", 0.18f);
  const float from = data.Float(kSection, "coinPopStartScale", 0.6f);
  const float to = data.Float(kSection, "coinPopEndScale", 1.6f);
  const std::vector<glm::vec4> colors = ReadColors(atlas, data, "coinPopColor", "textGold");
  const glm::vec4 color = colors.empty() ? glm::vec4(1) : colors.front();
  const Sprite sprite = atlas.GetSprite("fx_pop");
  return std::make_shared<Template>(Template{"CoinPop", [life, from, to, color, sprite](GameObject& o) {
    o.layer = EFFECTS_LAYER;
    auto* sr = o.AddComponent<SpriteRenderer>();
    sr->sprite = sprite;
    sr->color = color;
    sr->sortingLayerName = "Ladder";
    sr->sortingOrder = 6;  // over the coins
    auto* p = o.AddComponent<PopParticle>();
    p->life = life;
    p->startScale = from;
    p->endScale = to;
  }});
}

// The ghost flag changes only the boost colours; the other three emitters are set up the same for
// both kinds of character. The bundle is only read, so one can serve many characters.
void AddEmitters(GameObject& character, const EffectTemplates& fx, bool ghost) {
  auto* bp = character.AddComponent<BoostParticle>();
  bp->p = fx.boost;
  bp->colors = ghost ? fx.ghostBoostColors : fx.boostColors;
  auto* cp = character.AddComponent<ComboParticle>();
  cp->p = fx.combo;
  cp->parts = fx.comboParts;
  cp->colors = fx.comboColors;
  auto* fdp = character.AddComponent<FollowerDeathParticle>();
  fdp->p = fx.followerDeath;
  fdp->sp = fx.ghostSprite;
  fdp->colors = fx.followerDeathColors;
  auto* lhp = character.AddComponent<LadderHitParticle>();
  lhp->p = fx.ladderHit;
  lhp->parts = fx.chipParts;
}

void AddEmitters(GameObject& character, const Atlas& atlas, const SceneData& data, bool ghost) {
  // Builds a whole bundle for this one character, reading the data again on each call. To equip
  // several characters, make the bundle once and use the other overload.
  AddEmitters(character, MakeEffectTemplates(atlas, data), ghost);
}

}  // namespace rr
