#pragma once
// The frame-time overlay a window shows on F3: p50, p99 and the worst frame of
// the last second (update, render submission, swap wait, and update plus
// render) in the game's pixel font on a dark pane, bottom left, at a whole-pixel
// scale. Its canvas lives in a scene of its own, so the game's scene, and with
// it a run's trace, never sees it. Once built, adding frames and laying out
// allocate nothing.
#include <array>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/core/FrameStats.h"
#include "engine/core/Scene.h"

namespace rr {

class Canvas;
class CanvasScaler;
class RenderContext;
class SpriteRenderer;
class Text;

class FrameStatsOverlay {
 public:
  FrameStatsOverlay();
  FrameStatsOverlay(const FrameStatsOverlay&) = delete;
  FrameStatsOverlay& operator=(const FrameStatsOverlay&) = delete;

  static constexpr int kWindowFrames = 60;  // frames summed into one showing

  bool visible = false;

  // Where the font's texture is: the window's render context.
  void SetRenderContext(RenderContext* render) { scene_.services.render = render; }

  // One shown frame, seconds of each phase. Every kWindowFrames frames the text
  // shows those frames' figures.
  void Add(double update, double render, double swap);
  // Places the text for a screen of this many pixels; the canvas to draw over it.
  const Canvas& Layout(glm::ivec2 screen);
  // The text of one column (0: the phase names, 1 to 3: p50, p99, worst).
  std::string_view column(int i) const;
  // Pixels per font pixel on a screen of this height.
  static int ScaleFor(int screenHeight);

 private:
  void Show();

  FrameStats recent_;
  Scene scene_;
  Canvas* canvas_ = nullptr;
  CanvasScaler* scaler_ = nullptr;
  SpriteRenderer* panel_ = nullptr;
  std::array<Text*, 4> columns_{};
};

}  // namespace rr
