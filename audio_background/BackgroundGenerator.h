#pragma once
// Keeps a stack of background lines filled above the view, their children, and
// turns the analyser's four lowest smoothed bands into the height profile that
// every line adds to its curve.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Scene.h"

namespace rr {

class BackgroundLine;
class Camera;
class PixelArtCamera;

// Editor values (scene data "BackgroundGenerator"); the defaults are the shipped data's.
struct BackgroundGeneratorValues {
  float hue1 = 0.6666667f;
  float space = 4;  // world units between lines
  template <class F>
  void Fields(F&& f) {
    f("hue1", hue1);
    f("space", space);
  }
};

class BackgroundGenerator : public Component, public BackgroundGeneratorValues {
 public:
  static constexpr int POINTS = 48;

  TemplateRef bgl;           // the line to clone
  Ref<BackgroundLine> top;   // the most recently spawned line
  std::array<float, POINTS> audio{};
  std::array<float, POINTS> x{};
  std::array<float, POINTS> x2{};
  float topY = 0;

  void Start() override;
  void Update() override;

  // Adds a line one space above the current top.
  void SpawnNew();
  // Restarts the stack at the bottom of the view, after the game manager has
  // removed the old lines.
  void Reset();

  // The pace values of the run, with the manager's defaults when there is none.
  static float ComboSpeed();
  static float TutorialSpeed();

  // Half the height of the picture drawn, in world units (at least the view's); 0 without a camera.
  float ViewHalfHeight() const;
  // The same, kept for the frame while the main camera and its size stay: the
  // pixel-art picture changes size only as it starts and around drawing, never
  // between two updates, and every line asks in its own.
  float FrameViewHalfHeight() const;

  // A removed line leaves its point list here for a new one, so that lines coming
  // and going in a warm game allocate none. Either call swaps lists.
  void KeepPoints(std::vector<glm::vec3>& points);
  void LendPoints(std::vector<glm::vec3>& points);

 private:
  // Height of the view's centre; 0 without a camera.
  float CameraY() const;
  // The width of the picture drawn, in world units; 0 without a camera.
  float DrawnWidth() const;
  // Lays the points out across `drawnWidth`.
  void Spread(float drawnWidth);
  // The camera's pixel-art picture, as GetComponent finds it; every line asks each
  // frame, so the find is kept while it stays the camera's first live one.
  const PixelArtCamera* PixelCamera(const Camera& cam) const;
  mutable Ref<PixelArtCamera> pixelCamera_;
  mutable int halfFrame_ = -1;
  mutable const Camera* halfCamera_ = nullptr;
  mutable uint32_t halfSize_ = 0;  // the camera's size's bits
  mutable float half_ = 0;
  std::array<std::vector<glm::vec3>, 4> spare_;
  size_t spares_ = 0;
  float spreadFor_ = -1;
  bool warnedNoTemplate_ = false;
};

}  // namespace rr
