#include "engine/render/FrameStatsOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/GameObject.h"
#include "engine/render/Canvas.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Text.h"

namespace rr {
namespace {

// Font pixels from the panel's inner left edge: the names' left edge, then the
// right edges of the three number columns.
constexpr float kColumnX[4] = {0, 68, 102, 138};
constexpr float kPad = 3;      // font pixels of panel around the text
constexpr float kLines = 5;
constexpr float kLineHeight = 10;  // the pixel font's 9 and its spacing
constexpr FramePhase kRows[4] = {FramePhase::Update, FramePhase::Render, FramePhase::Swap, FramePhase::Game};

}  // namespace

FrameStatsOverlay::FrameStatsOverlay() {
  GameObject* root = scene_.CreateObject("FrameStats");
  canvas_ = root->AddComponent<Canvas>();
  scaler_ = root->AddComponent<CanvasScaler>();
  // A dark pane under the figures, so they read over any art.
  panel_ = scene_.CreateObject("panel", root)->AddComponent<SpriteRenderer>();
  panel_->sprite = Sprite{Texture::kWhite, {0, 0, 1, 1}, {0, 0}, 1};
  panel_->color = {0, 0, 0, 0.6f};
  for (size_t i = 0; i < columns_.size(); ++i) {
    GameObject* o = scene_.CreateObject(i == 0 ? "names" : "figures", root);
    Text* t = o->AddComponent<Text>();
    t->align = i == 0 ? Text::Align::Left : Text::Align::Right;
    t->outline = true;
    t->richText = i == 0;  // the header row is dimmed by a colour tag
    t->text.reserve(128);  // the figures are rewritten in place from then on
    columns_[i] = t;
  }
  columns_[0]->text = "<color=#a0a0a0>ms</color>\nupdate\nrender\nswap\ncpu";
  Show();
}

int FrameStatsOverlay::ScaleFor(int screenHeight) { return std::max(1, (screenHeight + 320) / 640); }

void FrameStatsOverlay::Add(double update, double render, double swap) {
  recent_.Add(update, render, swap);
  if (recent_.frames() >= kWindowFrames) {
    Show();
    recent_.Reset();
  }
}

void FrameStatsOverlay::Show() {
  static constexpr const char* kHeads[3] = {"p50", "p99", "worst"};
  for (int c = 0; c < 3; ++c) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, "%s", kHeads[c]);
    for (const FramePhase p : kRows) {
      const FrameStats::Summary s = recent_.Of(p);
      const double ms = (c == 0 ? s.p50 : c == 1 ? s.p99 : s.worst) * 1e3;
      n += s.frames == 0 ? std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "\n-")
                         : std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "\n%.2f", ms);
    }
    columns_[static_cast<size_t>(c) + 1]->text.assign(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
  }
}

const Canvas& FrameStatsOverlay::Layout(glm::ivec2 screen) {
  const float s = static_cast<float>(ScaleFor(screen.y));
  scaler_->scaleFactor = s;
  const CanvasView v = ViewOf(*canvas_, screen);
  // The bottom-left corner, clear of the score and the pause button at the top.
  const float left = std::ceil(v.left), bottom = std::ceil(v.bottom);
  const float width = kColumnX[3] + 2 * kPad, height = kLines * kLineHeight - 1 + 2 * kPad;
  panel_->transform().SetLocalPosition(glm::vec3(left, bottom, 0));
  panel_->transform().SetLocalScale(glm::vec3(width, height, 1));
  // Text is centred on its origin vertically.
  const float middle = bottom + kPad + std::floor(kLines * kLineHeight / 2);
  for (size_t i = 0; i < columns_.size(); ++i)
    columns_[i]->transform().SetLocalPosition(glm::vec3(left + kPad + kColumnX[i], middle, 0));
  return *canvas_;
}

std::string_view FrameStatsOverlay::column(int i) const { return columns_[static_cast<size_t>(i)]->text; }

}  // namespace rr
