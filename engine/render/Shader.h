#pragma once
// Shaders by name and materials (a shader plus values); the values every shader
// sees live in the render context.
// The GL device holds the programs; these are plain data so that scene code and
// headless runs need no GL context.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

namespace rr {

class Shader {
 public:
  explicit Shader(std::string n) : name(std::move(n)) {}
  const std::string name;

  // The built-in shaders: "Sprites/Default" (vertex colour times the material's),
  // "Unlit/VertexColor" (vertex colour alone), "Hidden/BlitCopy", "Hidden/BilinearSharp".
  // Null for any other name.
  static Shader* Find(std::string_view name);
};

class Material {
 public:
  explicit Material(Shader* s) : shader(s) {}
  Shader* shader;
  glm::vec4 color{1, 1, 1, 1};

  void SetVector(std::string_view name, glm::vec4 v);
  // (0, 0, 0, 0) when never set.
  glm::vec4 GetVector(std::string_view name) const;
  bool HasVector(std::string_view name) const;
  void SetFloat(std::string_view name, float v) { SetVector(name, glm::vec4(v, 0, 0, 0)); }
  float GetFloat(std::string_view name) const { return GetVector(name).x; }

 private:
  std::vector<std::pair<std::string, glm::vec4>> vectors_;
};

}  // namespace rr
