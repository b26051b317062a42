/*
 * Runs ScreenRecorder in a scene with a fake graphics device and inspects the bitmaps its worker
 * thread leaves on disk. Rendering a frame lets the recorder read the screen, and the fake fills
 * each read with its running number, so a file's pixels tell which read it came from. Tests build
 * the camera and recorder, run frames with a chosen time step, and wait for the worker before they
 * count or open files. Log lines are collected too, under a lock, since the worker also logs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "tests/support/TestScene.h"
#include "tools/BitmapEncoder.h"
#include "tools/ScreenRecorder.h"

namespace rr {
namespace {

// A screen whose every pixel reads back as the number of reads so far, so
// each captured image differs from the one before.
struct CountingDevice : GraphicsDevice {
  // Tests may change this after Build to act out a resize; app.screenWidth and app.screenHeight
  // keep the size copied there.
  glm::ivec2 screen{4, 3};
  int reads = 0;
  void DrawCamera(Scene&, Camera&, RenderTexture*) override {}
  void Blit(RenderTexture*, RenderTexture*, const Material*, glm::vec2, glm::vec2) override {}
  glm::ivec2 ScreenSize() const override { return screen; }
  bool ReadPixels(RenderTexture*, std::vector<uint8_t>& rgba, int& w, int& h) override {
    w = screen.x;
    h = screen.y;
    // Incremented before use, so the first read fills the image with 1, not 0.
    rgba.assign(static_cast<size_t>(w * h * 4), static_cast<uint8_t>(++reads));
    return true;
  }
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ScreenRecorderTest : ::testing::Test, test::TestScene {
  CountingDevice device;
  Camera* cam = nullptr;
  ScreenRecorder* rec = nullptr;
  std::string out;
  std::mutex logLock;
  std::vector<std::string> errors;
  std::vector<std::string> infos;

  ScreenRecorderTest() : TestScene(test::TestSceneOptions().WithoutPhysics()) {
    // ctest runs these side by side: each test its own folder.
    app.dataPath = TempFolder(std::string("rr_screen_recorder_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    out = app.dataPath + "/ScreenRecorder";
    std::filesystem::remove_all(app.dataPath);
  }
  void SetUp() override {
    render.device = &device;
    // Lines of each level other than Error land in infos. The lock is needed because the sink runs
    // on whichever thread logs.
    Log::SetSink([this](LogLevel level, std::string_view m) {
      std::lock_guard lock(logLock);
      (level == LogLevel::Error ? errors : infos).emplace_back(m);
    });
  }
  void TearDown() override {
    // The worker must end first: it may still log through the sink, which points at this fixture,
    // or write into the folder removed below. rec is null until Build has run.
    if (rec) rec->Join();
    Log::SetSink(nullptr);
    std::filesystem::remove_all(app.dataPath);
  }

  void Build(int maxFrames, int frameRate = 30) {
    app.screenWidth = device.screen.x;
    app.screenHeight = device.screen.y;
    Scene::BuildScope b(*scene);
    GameObject* c = scene->CreateObject("Main Camera");
    c->tag = "MainCamera";
    cam = c->AddComponent<Camera>();
    rec = c->AddComponent<ScreenRecorder>();
    rec->maxFrames = maxFrames;
    rec->frameRate = frameRate;
  }
  void Frames(int n, float dt) {
    for (int i = 0; i < n; ++i) Frame(dt, [this] { Graphics::RenderFrame(*scene); });
  }
  std::string File(int i) const { return out + "/frame" + std::to_string(i) + ".bmp"; }
  // directory_iterator throws if the folder does not exist, so call this only once the recorder
  // has created it.
  int FileCount() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  bool Logged(const std::vector<std::string>& lines, const std::string& part) {
    std::lock_guard lock(logLock);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ScreenRecorderTest, RecordsFramesZeroToMaxFramesThenStops) {
  for (int maxFrames : {0, 10}) {
    SCOPED_TRACE(maxFrames);
    // Each length gets a fresh recording: the old worker is joined while rec still points into the
    // old scene, and only then is that scene replaced. The first time round rec is null and there
    // is nothing to join.
    TearDown();
    scene = std::make_unique<Scene>(svc);
    device.reads = 0;
    infos.clear();
    SetUp();
    Build(maxFrames);
    Frames(1, 1.0f / 30);
    EXPECT_EQ(app.targetFrameRate, 30);
    Frames(40, 1.0f / 30);
    EXPECT_FALSE(rec->enabled());
    rec->Join();
    EXPECT_EQ(app.targetFrameRate, -1);
    // Frame numbers run from 0 to maxFrames inclusive, so a limit of 0 still gives one file and 10
    // gives eleven.
    EXPECT_EQ(FileCount(), maxFrames + 1);
    for (int i = 0; i <= maxFrames; ++i) {
      const auto bytes = ReadAll(File(i));
      ASSERT_EQ(bytes.size(), 54u + 4 * 3 * 4) << i;
      // Each capture is a new read of the screen, written in order.
      EXPECT_EQ(bytes[54], i + 1) << i;
    }
    EXPECT_TRUE(Logged(infos, "Capturing to: " + out + "/"));
    EXPECT_TRUE(Logged(infos, "SCREENRECORDER IO THREAD STARTED"));
    EXPECT_TRUE(Logged(infos, "Saved " + std::to_string(maxFrames + 1) + " frames. 0 frames remaining."));
    EXPECT_TRUE(Logged(infos, "SCREENRECORDER IO THREAD FINISHED"));
    EXPECT_TRUE(errors.empty());
  }
}

// A game step of 1/15 s spans two capture intervals of 1/30 s, so each image is written twice:
// files 0 and 1 match, 2 and 3 match, and ten files need only five reads.
TEST_F(ScreenRecorderTest, ASlowGameQueuesEachImageOncePerCaptureInterval) {
  Build(9, 30);
  Frames(8, 1.0f / 15);
  rec->Join();
  ASSERT_EQ(FileCount(), 10);
  for (int i = 0; i + 1 < 10; i += 2) {
    EXPECT_TRUE(ReadAll(File(i)) == ReadAll(File(i + 1))) << i;
    if (i + 2 < 10) {
      EXPECT_TRUE(ReadAll(File(i + 1)) != ReadAll(File(i + 2))) << i;
    }
  }
  EXPECT_EQ(device.reads, 5);
}

TEST_F(ScreenRecorderTest, DisablingWritesEverythingAlreadyQueued) {
  device.screen = {300, 200};  // big enough that the worker falls behind
  Build(1000);
  Frames(25, 1.0f / 30);
  // Taken before disabling, as the mark that later frames must not move and that the worker must
  // still reach.
  const int queued = rec->frameNumber;
  rec->SetEnabled(false);
  Frames(5, 1.0f / 30);
  EXPECT_EQ(rec->frameNumber, queued);
  rec->Join();
  EXPECT_EQ(FileCount(), queued);
  EXPECT_EQ(rec->savingFrameNumber, queued);
}

TEST_F(ScreenRecorderTest, ASizeChangeStopsTheRecordingWithAnError) {
  Build(1000);
  Frames(5, 1.0f / 30);
  device.screen = {8, 3};
  Frames(1, 1.0f / 30);
  EXPECT_FALSE(rec->enabled());
  rec->Join();
  EXPECT_TRUE(Logged(errors, "ScreenRecorder render target size has changed!"));
  EXPECT_LE(FileCount(), 4);
}

TEST_F(ScreenRecorderTest, AFileThatCannotBeWrittenEndsTheWorkerAndSaysWhatWasDropped) {
  // The output folder's place is taken by a file.
  std::filesystem::create_directories(app.dataPath);
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // recorder starts.
  std::ofstream(out) << "in the way";
  Build(1000);
  Frames(10, 1.0f / 30);
  // Polls for up to 2000 * 5 ms = 10 s instead of calling Join, because the worker has to end by
  // itself here.
  for (int i = 0; i < 2000 && !rec->finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(rec->finished());
  // Gives the recorder one more frame after the worker's end, in which to notice it and switch
  // itself off.
  Frames(1, 1.0f / 30);
  EXPECT_FALSE(rec->enabled());
  EXPECT_TRUE(Logged(errors, "queued frames dropped"));
  EXPECT_FALSE(Logged(infos, "SCREENRECORDER IO THREAD FINISHED"));
}

}  // namespace
}  // namespace rr
