#pragma once
// Models from glTF 2.0 binary files (.glb): the first mesh (its triangle
// primitives merged), the first skin as a skeleton and every animation as a clip.
// A file that is missing, malformed or asks for more than we draw is an error
// with a reason; nothing half-loaded is returned.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/Mesh.h"

namespace rr {

struct GltfResult {
  ModelPtr model;
  std::string error;
  explicit operator bool() const { return model != nullptr; }
};

GltfResult LoadGltf(const std::string& path);
GltfResult LoadGltfFromMemory(const std::vector<uint8_t>& bytes);

// A .glb of the model: one mesh, its skin (when skinned) and every clip, with
// linear (rotation: spherical) or step keys. The same model gives the same bytes.
std::vector<uint8_t> WriteGlb(const Model& model);

}  // namespace rr
