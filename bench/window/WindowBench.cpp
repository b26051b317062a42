// The game's own CPU time per frame in a window: the main scene played by the
// bot at the window's real pace, its update plus render submission, and how many
// warm frames allocate (every global operator new of the frame loop is counted;
// the bot's thinking is left out). Run it through run.sh, which picks Mesa's
// no-op driver so the software rasteriser's time does not count.
//   window_bench [--frames N] [--overlay] [--where]
// --overlay shows the F3 frame-time overlay; --where prints where the warm
// frames allocated (each backtrace once, with its count).
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/FrameStats.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/audio/Mixer.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/platform/sdl/SdlPlatform.h"
#include "engine/render/Atlas.h"
#include "engine/render/GlDevice.h"
#include "engine/storage/Settings.h"
#include "player/Bot.h"
#include "scenes/Scenes.h"
#include "tests/support/AllocationCounter.h"
#include "engine/render/RenderContext.h"

namespace {

std::atomic<bool> gWhere{false};

// Backtraces of allocations in warm frames, kept in place (no allocation).
constexpr int kDepth = 14, kKept = 8192;
void* gStacks[kKept][kDepth];
int gStackDepth[kKept];
std::atomic<int> gKept{0};

void Where() {
  if (!gWhere.exchange(false)) return;  // also: backtrace's own allocations pass
  const int i = gKept.fetch_add(1);
  if (i < kKept) gStackDepth[i] = backtrace(gStacks[i], kDepth);
  gWhere = true;
}

// Each different stack once, most frequent first, as backtrace_symbols_fd gives them.
void PrintStacks() {
  const int n = std::min(gKept.load(), kKept);
  std::vector<std::pair<int, int>> counts;  // (count, first index)
  for (int i = 0; i < n; ++i) {
    bool found = false;
    for (auto& [c, j] : counts) {
      if (gStackDepth[i] == gStackDepth[j] &&
          std::equal(gStacks[i], gStacks[i] + gStackDepth[i], gStacks[j])) {
        ++c;
        found = true;
        break;
      }
    }
    if (!found) counts.emplace_back(1, i);
  }
  std::sort(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (auto& [c, j] : counts) {
    std::fprintf(stderr, "---- %d allocations from\n", c);
    backtrace_symbols_fd(gStacks[j], gStackDepth[j], STDERR_FILENO);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long long frames = 1800;
  bool overlay = false, where = false;
  {
    void* warm[1];
    backtrace(warm, 1);  // loads what backtrace needs before any frame
  }
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--overlay")) overlay = true;
    else if (!std::strcmp(argv[i], "--where")) where = true;
  }
  constexpr long long kWarmup = 300;  // the first run's start, the pools and buffers filled
  rr::Log::SetQuiet(true);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rungrush_window_bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  rr::Application app;
  app.dataPath = dir.string();
  app.assetsPath = RR_ASSETS_DIR;
  rr::Input input;
  rr::Settings settings(dir.string());
  rr::Mixer mixer(48000);  // no audio device: mixing runs on the audio thread, not in the frame
  mixer.SetFloat("volume", rr::Mixer::kSilenceDb);
  rr::PhysicsSystem physics;
  rr::RenderContext render;
  rr::SdlPlatform window;
  rr::SdlOptions o;
  o.windowWidth = 540;
  o.windowHeight = 960;
  o.frames = frames;
  o.statsOverlay = overlay;
  if (!window.Open(app, &settings, o, render)) {
    std::fprintf(stderr, "no window (run under xvfb-run, see run.sh)\n");
    return 1;
  }
  rr::Services services;
  services.app = &app;
  services.input = &input;
  services.settings = &settings;
  services.mixer = &mixer;
  services.render = &render;
  services.physics = &physics;  // no HTTP: offline, as a game without a server
  rr::Scene scene(services);
  scene.AddSystem(&physics);
  rr::SceneOptions options;
  options.assetsPath = app.assetsPath;
  options.seed = 1;
  options.autostart = true;
  if (!rr::BuildScene("main", scene, options)) return 1;
  window.SetFont(&render.SharedAtlas(app.assetsPath + "/sprites").font);

  rr::FrameStats stats;
  rr::Bot bot;
  long mark = -1;
  long long allocatingFrames = 0, allocations = 0, counted = 0;
  window.beforeFrame = [&](rr::Scene& s) {
    // What the previous frame allocated: its step, render, swap and events.
    const bool warm = s.time.frameCount > kWarmup;
    if (mark >= 0 && warm) {
      const long n = rr::test::Allocations() - mark;
      ++counted;
      if (n > 0) ++allocatingFrames;
      allocations += n;
    }
    gWhere = false;
    bot.Think(s, input);
    if (warm && s.time.frameCount == kWarmup + 1) stats.Reset();
    mark = rr::test::Allocations();
    gWhere = where && warm;
  };
  window.stats = &stats;
  rr::test::SetAllocationHook(Where);
  window.Run(scene, input, o);
  gWhere = false;
  std::printf("main scene, bot, seed 1, %dx%d window, %lld frames (the first %lld left out)\n", app.screenWidth,
              app.screenHeight, frames, kWarmup);
  stats.Print(stdout);
  const rr::GlDevice::Stats& gl = window.device().stats();
  std::printf("last frame: %d draw calls, %d quads, %d blits\n", gl.drawCalls, gl.quads, gl.blits);
  // A late frame runs the steps it owes before it draws, and its update counts them all.
  std::printf("warm steps: %lld in %lld shown frames\n", counted, stats.frames());
  std::printf("warm frames that allocated: %lld of %lld (%lld allocations)\n", allocatingFrames, counted,
              allocations);
  if (where) PrintStacks();
  std::filesystem::remove_all(dir);
  return 0;
}
