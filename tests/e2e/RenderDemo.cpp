// render_demo: opens a window on the busy demo scene, for the window test and
// for looking at the renderer by eye. Flags as the game's: --window WxH,
// --frames N, --screenshot FILE, --resize WxH@N.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/platform/sdl/SdlPlatform.h"
#include "engine/render/Atlas.h"
#include "tests/e2e/DemoScene.h"
#include "engine/render/RenderContext.h"

int main(int argc, char** argv) {
  rr::SdlOptions o;
  std::string assets = RR_ASSETS_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* v = argv[i + 1];
    if (flag == "--window") std::sscanf(v, "%dx%d", &o.windowWidth, &o.windowHeight);
    else if (flag == "--frames") o.frames = std::atoll(v);
    else if (flag == "--screenshot") o.screenshotPath = v;
    else if (flag == "--resize") std::sscanf(v, "%dx%d@%lld", &o.resizeWidth, &o.resizeHeight, &o.resizeAtFrame);
    else if (flag == "--assets") assets = v;
    else {
      std::fprintf(stderr, "unknown flag %s\n", argv[i]);
      return 2;
    }
  }
  rr::Log::SetLevel(rr::LogLevel::Debug);
  rr::Application app;
  rr::Input input;
  rr::RenderContext render;
  rr::Services svc;
  svc.app = &app;
  svc.input = &input;
  svc.render = &render;
  rr::SdlPlatform window;
  if (!window.Open(app, nullptr, o, render)) return 1;
  rr::Scene scene(svc);
  const rr::Atlas& atlas = render.SharedAtlas(assets + "/sprites");
  window.SetFont(&atlas.font);
  rr::demo::BuildBusyScene(scene, assets);
  bool ok = true;
  window.Run(scene, input, o, &ok);
  return ok ? 0 : 3;
}
