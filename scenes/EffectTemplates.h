#pragma once
// The particle templates of the effects and the emitters on a climber, with their
// looks from the sprite atlas and their tuning from the scene's "Effects" values.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Scene.h"
#include "engine/render/Texture.h"

namespace rr {

class Atlas;
class GameObject;
class SceneData;

// Everything the emitters need, read once per scene build.
struct EffectTemplates {
  TemplateRef boost, combo, followerDeath, ladderHit, note, coinPop;
  glm::vec4 noteColor{1};
  std::vector<glm::vec4> boostColors, ghostBoostColors, comboColors, followerDeathColors;
  std::vector<Sprite> comboParts, chipParts;
  Sprite ghostSprite;
};

EffectTemplates MakeEffectTemplates(const Atlas& atlas, const SceneData& data);

// The coin's floating note: a particle mover with a world text (the coin writes "+30").
TemplateRef MakeNoteTemplate(const Atlas& atlas, const SceneData& data);

// The flash where a coin is picked up: a ring that bursts and fades.
TemplateRef MakeCoinPopTemplate(const Atlas& atlas, const SceneData& data);

// Adds the boost, combo, follower-death and ladder-hit emitters to a climber.
// A ghost's boost afterimages take the ghost palette.
void AddEmitters(GameObject& character, const EffectTemplates& fx, bool ghost);
void AddEmitters(GameObject& character, const Atlas& atlas, const SceneData& data, bool ghost);

}  // namespace rr
