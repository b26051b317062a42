#pragma once
// A mesh bent by a skeleton on the GPU (up to four joints per vertex). Its
// animator writes the skin matrices each frame; without them it draws the bind pose.
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/MeshRenderer.h"

namespace rr {

class SkinnedMeshRenderer : public MeshRenderer {
 public:
  std::vector<glm::mat4> skin;  // one per joint, mesh space; empty: bind pose
};

}  // namespace rr
