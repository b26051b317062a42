// Replaces the global allocator of this test binary to show that a warm frame
// (draw lists, the camera pipeline and its pooled targets) allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Atlas.h"
#include "engine/render/Canvas.h"
#include "engine/render/DrawList.h"
#include "engine/render/Graphics.h"
#include "tests/e2e/DemoScene.h"
#include "tests/support/AllocationCounter.h"
#include "engine/render/RenderContext.h"


namespace rr {
namespace {

TEST(RenderAllocation, AWarmFrameAllocatesNothing) {
  Log::SetQuiet(true);
  Application app;
  RenderContext render;
  Services svc;
  svc.app = &app;
  svc.render = &render;
  Scene scene(svc);
  const demo::DemoCounts n = demo::BuildBusyScene(scene, "assets", 2, 50);
  DrawList world, ui;
  world.font = ui.font = &render.SharedAtlas("assets/sprites").font;
  struct Frame {
    Scene& scene;
    RenderContext& render;
    DrawList &world, &ui;
    void Render() {
      Graphics::RenderFrame(scene);  // no device: the camera's notifications and its pool only
      world.BuildWorld(scene, *scene.mainCamera);
      for (const Canvas* c : world.canvases()) ui.BuildCanvas(*c);
      render.CollectUnused();
    }
  } f{scene, render, world, ui};
  Frame* fp = &f;  // one pointer: the render callback fits std::function's inline buffer
  auto frame = [&] { scene.RunFrame(1.0f / 60, [fp] { fp->Render(); }); };
  for (int i = 0; i < 3; ++i) frame();
  const long before = rr::test::Allocations();
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(rr::test::Allocations() - before, 0);
  EXPECT_GT(world.quadCount(), static_cast<size_t>(n.sprites) / 2);
  EXPECT_GT(ui.quadCount(), 0u);
}

}  // namespace
}  // namespace rr
