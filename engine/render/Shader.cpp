/*
 * Looks up the built-in shaders by name and stores a material's named vectors in a short list
 * searched in order.
 */
#include "engine/render/Shader.h"

#include <array>
#include <memory>

namespace rr {

Shader* Shader::Find(std::string_view name) {
  // Built on the first call and kept for the program's life, so the returned pointers stay valid
  // and equal names give the same pointer.
  static std::array<Shader, 4> builtins{Shader("Sprites/Default"), Shader("Unlit/VertexColor"),
                                        Shader("Hidden/BlitCopy"), Shader("Hidden/BilinearSharp")};
  for (Shader& s : builtins) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

void Material::SetVector(std::string_view name, glm::vec4 v) {
  for (auto& [n, value] : vectors_) {
    if (n == name) {
      value = v;
      return;
    }
  }
  vectors_.emplace_back(std::string(name), v);
}

glm::vec4 Material::GetVector(std::string_view name) const {
  for (const auto& [n, value] : vectors_) {
    if (n == name) return value;
  }
  // A missing vector reads as zero, just like one set to zero; HasVector tells them apart.
  return glm::vec4(0);
}

bool Material::HasVector(std::string_view name) const {
  for (const auto& [n, value] : vectors_) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace rr
