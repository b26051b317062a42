#pragma once
// One background curve of 48 points: reshaped each frame from its generator's
// profile, bent like the inside of a bowl around a level just above the view's
// centre, narrowed and sunk with the pace; removes itself below the view.
#include <array>
#include <cstddef>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace rr {

class LineRenderer;
class Transform;
class BackgroundGenerator;

// Editor values (scene data "BackgroundLine"); the defaults are the shipped data's.
struct BackgroundLineValues {
  float width = 2.4f;  // the line renderer's width multiplier
  int sortingOrder = 0;
  template <class F>
  void Fields(F&& f) {
    f("width", width);
    f("sortingOrder", sortingOrder);
  }
};

class BackgroundLine : public Component {
 public:
  LineRenderer* lr = nullptr;         // on this object
  BackgroundGenerator* bg = nullptr;  // on the parent; the lines die with it
  std::array<glm::vec3, 48> points{};

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Start colour, end colour and the material's colour.
  void SetColor(glm::vec4 c);
  void SetLayer(int l);

  // Puts `t` at a world position, exactly as Transform::SetPosition does.
  static void Place(Transform& t, glm::vec3 world);

 private:
  static constexpr size_t kMiddle = 24;
  // Curvature k, and the points handed to the renderer.
  void Shape(float k, float h);
  glm::vec3 Point(size_t i, float k, float h) const;

};

}  // namespace rr
