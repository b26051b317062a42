// rungrush in a browser: the main scene on the page's canvas, scores at the
// page's own origin (the score server that served it), settings in the
// browser's storage. main() returns while the page goes on running the game.
#include <memory>

#include "engine/audio/Mixer.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/input/InputRecorder.h"
#include "engine/net/Http.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/platform/web/WebAudio.h"
#include "engine/platform/web/WebPlatform.h"
#include "engine/render/RenderContext.h"
#include "engine/storage/Settings.h"
#include "scenes/Scenes.h"

#ifndef RUNGRUSH_VERSION
#define RUNGRUSH_VERSION "0.0.0"
#endif

namespace {

// Everything the page keeps alive; made once and never freed.
struct Game {
  rr::Application app;
  rr::Input input;
  rr::InputRecorder recorder;
  rr::Settings settings{"/data"};
  rr::HttpClient http;
  rr::WebAudio audio;
  std::unique_ptr<rr::Mixer> mixer;
  rr::PhysicsSystem physics;
  rr::RenderContext render;  // before the page: its GL device gives back the render targets
  rr::WebPlatform page;
  std::unique_ptr<rr::Scene> scene;
  rr::SceneOptions options;
};

}  // namespace

int main() {
  auto* g = new Game;
  g->app.version = RUNGRUSH_VERSION;
  g->app.dataPath = "/data";
  g->app.assetsPath = "/assets";
  g->app.headless = false;
  g->settings.Load();
  if (!g->page.Open(g->app, &g->settings, rr::WebOptions{}, g->render)) return 1;

  const int rate = g->audio.Open(48000);
  g->mixer = std::make_unique<rr::Mixer>(rate > 0 ? rate : 48000);

  rr::Services services;
  services.app = &g->app;
  services.input = &g->input;
  services.settings = &g->settings;
  services.http = &g->http;
  services.mixer = g->mixer.get();
  services.physics = &g->physics;
  services.render = &g->render;
  g->scene = std::make_unique<rr::Scene>(services);
  g->scene->AddSystem(&g->physics);
  // Every input by step: with the seed, the run that posts it can be replayed.
  g->recorder.frameCount = &g->scene->time.frameCount;
  g->input.recorder = &g->recorder;

  g->options.assetsPath = g->app.assetsPath;
  g->options.serverUrl = rr::WebPlatform::PageOrigin();
  if (!rr::BuildScene("main", *g->scene, g->options)) return 2;

  g->page.SetFont(&g->render.SharedAtlas(g->app.assetsPath + "/sprites").font);
  g->page.beforeFrame = [g](rr::Scene&) {
    g->recorder.Screen(g->app.screenWidth, g->app.screenHeight);
    g->http.Poll();
  };
  g->audio.Start(g->mixer.get());
  g->page.Run(*g->scene, g->input);
  return 0;
}
