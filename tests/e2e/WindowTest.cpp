// Runs the real programs in a window on a virtual X display (Xvfb, software GL),
// or headless off-screen with no display, and checks what reached the screen.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

namespace {

namespace fs = std::filesystem;

const fs::path kOut = RR_E2E_OUT;

bool HaveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// Runs a command under a fresh virtual display; returns its exit status.
int RunWindowed(const std::string& command, const fs::path& log, const std::string& screen = "1024x1024x24") {
  const std::string cmd = "LIBGL_ALWAYS_SOFTWARE=1 timeout 120 xvfb-run -a -s '-screen 0 " + screen + "' " + command +
                          " >" + log.string() + " 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Image Load(const fs::path& p) {
  Image img;
  int n = 0;
  unsigned char* data = stbi_load(p.c_str(), &img.w, &img.h, &n, 4);
  if (!data) return img;
  img.px.resize(static_cast<size_t>(img.w) * img.h);
  for (size_t i = 0; i < img.px.size(); ++i)
    img.px[i] = data[i * 4] | (data[i * 4 + 1] << 8) | (data[i * 4 + 2] << 16);
  stbi_image_free(data);
  return img;
}

size_t DistinctColours(const Image& img) { return std::set<uint32_t>(img.px.begin(), img.px.end()).size(); }

// Blocks of k × k screen pixels (one per internal pixel) that are not one colour.
int MixedBlocks(const Image& img, int k) {
  int mixed = 0;
  for (int by = 0; by + k <= img.h; by += k)
    for (int bx = 0; bx + k <= img.w; bx += k) {
      const uint32_t c = img.at(bx, by);
      bool same = true;
      for (int y = by; y < by + k && same; ++y)
        for (int x = bx; x < bx + k && same; ++x) same = img.at(x, y) == c;
      mixed += same ? 0 : 1;
    }
  return mixed;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    fs::create_directories(kOut);
  }
};

TEST_F(Window, IntegerUpscaleShowsEachInternalPixelAsAUniformBlock) {
  struct Case {
    const char* window;
    int w, h, k;
    const char* internal;
  };
  // The design shape at 2× and 3×, and a taller screen that gets more rows.
  for (const Case& c : {Case{"360x640", 360, 640, 2, "internal 180x320"}, Case{"540x960", 540, 960, 3, "internal 180x320"},
                        Case{"360x720", 360, 720, 2, "internal 180x360"}}) {
    SCOPED_TRACE(c.window);
    const fs::path shot = kOut / (std::string("demo_") + c.window + ".png");
    const fs::path log = kOut / (std::string("demo_") + c.window + ".log");
    fs::remove(shot);
    ASSERT_EQ(RunWindowed(std::string(RR_DEMO_BIN) + " --window " + c.window + " --frames 20 --screenshot " +
                              shot.string(), log),
              0)
        << ReadFile(log);
    EXPECT_NE(ReadFile(log).find(c.internal), std::string::npos) << ReadFile(log);
    const Image img = Load(shot);
    ASSERT_EQ(img.w, c.w);
    ASSERT_EQ(img.h, c.h);
    EXPECT_GT(DistinctColours(img), 12u) << "looks blank";
    EXPECT_EQ(MixedBlocks(img, c.k), 0);
  }
}

TEST_F(Window, ResizingToAnotherShapeRedoesTheSetUp) {
  const fs::path shot = kOut / "demo_resized.png", log = kOut / "demo_resized.log";
  fs::remove(shot);
  ASSERT_EQ(RunWindowed(std::string(RR_DEMO_BIN) + " --window 450x800 --resize 360x720@5 --frames 20 --screenshot " +
                            shot.string(), log),
            0)
      << ReadFile(log);
  const std::string out = ReadFile(log);
  const size_t first = out.find("screen 450x800, internal 180x320");
  const size_t second = out.find("screen 360x720, internal 180x360");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
  const Image img = Load(shot);
  ASSERT_EQ(img.w, 360);
  ASSERT_EQ(img.h, 720);
  EXPECT_EQ(MixedBlocks(img, 2), 0);
}

TEST_F(Window, TheGameRunsInAWindowAndDrawsItsScene) {
  const fs::path shot = kOut / "game.png", log = kOut / "game.log", data = kOut / "game-data";
  fs::remove(shot);
  fs::remove_all(data);
  ASSERT_EQ(RunWindowed(std::string(RR_GAME_BIN) + " --data-dir " + data.string() +
                            " --server http://127.0.0.1:9 --seed 7 --autostart --bot --mute --window 360x640 --frames 180 --screenshot " +
                            shot.string(),
                        log),
            0)
      << ReadFile(log);
  const Image img = Load(shot);
  ASSERT_EQ(img.w, 360);
  ASSERT_EQ(img.h, 640);
  // The window size is remembered for the next start.
  EXPECT_NE(ReadFile(data / "settings.json").find("windowWidth"), std::string::npos);
  EXPECT_GT(DistinctColours(img), 4u);
  // The main camera draws at 180 x 320 and doubles each pixel exactly.
  EXPECT_EQ(MixedBlocks(img, 2), 0);
}

// The window moves the world in fixed steps whatever the display does, so the same
// seed and the same moves give the headless run's trace to the byte, in a
// portrait window and in a landscape one (whose picture shows more rows than
// the view the game is played in).
TEST_F(Window, ARunInAWindowRepeatsTheHeadlessRunStepForStep) {
  const std::string common = " --server http://127.0.0.1:9 --seed 11 --autostart --bot --mute --frames 900 --trace ";
  const fs::path headless = kOut / "steps-headless.jsonl";
  fs::remove_all(kOut / "steps-h");
  ASSERT_EQ(std::system((std::string(RR_GAME_BIN) + " --headless --data-dir " + (kOut / "steps-h").string() + common +
                         headless.string() + " 2>/dev/null")
                            .c_str()),
            0);
  const std::string a = ReadFile(headless);
  ASSERT_NE(a.find("\"ev\":\"run\""), std::string::npos) << "no run started";
  for (const char* size : {"360x640", "1280x720"}) {
    SCOPED_TRACE(size);
    const fs::path windowed = kOut / ("steps-window-" + std::string(size) + ".jsonl");
    const fs::path data = kOut / ("steps-w-" + std::string(size)), log = kOut / ("steps-window-" + std::string(size) + ".log");
    fs::remove_all(data);
    ASSERT_EQ(RunWindowed(std::string(RR_GAME_BIN) + " --data-dir " + data.string() + " --window " + size + common +
                              windowed.string(),
                          log, "1400x1024x24"),
              0)
        << ReadFile(log);
    const std::string b = ReadFile(windowed);
    EXPECT_TRUE(a == b) << "the window's trace differs from the headless one (" << a.size() << " and " << b.size()
                        << " bytes)";
  }
}

TEST_F(Window, TheGameRedoesItsPixelSetUpWhenTheWindowIsResized) {
  const fs::path shot = kOut / "game_resized.png", log = kOut / "game_resized.log", data = kOut / "game-resized-data";
  fs::remove(shot);
  fs::remove_all(data);
  ASSERT_EQ(RunWindowed(std::string(RR_GAME_BIN) + " --data-dir " + data.string() +
                            " --server http://127.0.0.1:9 --seed 7 --autostart --bot --mute --window 360x640"
                            " --resize 540x960@60 --frames 180 --screenshot " + shot.string(),
                        log),
            0)
      << ReadFile(log);
  const Image img = Load(shot);
  ASSERT_EQ(img.w, 540);
  ASSERT_EQ(img.h, 960);
  EXPECT_GT(DistinctColours(img), 4u);
  EXPECT_EQ(MixedBlocks(img, 3), 0);
}

// At window sizes that are no multiple of the 180 x 320 design, the game draws
// the largest whole multiple that fits: every art pixel is a k x k block, and
// the HUD text is the same pixels at every size (it used to be shrunk by
// fractions and to read "CCMEC" at 640 x 480). Portrait windows leave the rest
// black; landscape ones are filled with the background, the view the game is
// played in keeps its design height and the HUD stands beside the playfield.
TEST_F(Window, OddWindowSizesShowWholePixelsAndTheSameHud) {
  struct Case {
    int w, h;
  };
  // The "COMBO" label of the first picture, one sample per art pixel: where its
  // letters' colour (the commonest light colour there) lies.
  constexpr int kBoxW = 37, kBoxH = 12;
  std::vector<bool> hud;
  uint32_t letters = 0;
  for (const Case c : {Case{360, 640}, Case{450, 800}, Case{640, 480}, Case{800, 600}, Case{1024, 768},
                       Case{1280, 720}, Case{1366, 768}, Case{1920, 1080}, Case{333, 777}}) {
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(size);
    const bool landscape = c.w > c.h;
    const fs::path shot = kOut / ("odd_" + size + ".png"), log = kOut / ("odd_" + size + ".log");
    const fs::path data = kOut / ("odd-data-" + size);
    fs::remove(shot);
    fs::remove_all(data);
    // The first run's hint is up by then; no bot, so the character waits and the HUD is still.
    ASSERT_EQ(RunWindowed(std::string(RR_GAME_BIN) + " --data-dir " + data.string() +
                              " --server http://127.0.0.1:9 --seed 7 --autostart --mute --window " + size +
                              " --frames 90 --screenshot " + shot.string(),
                          log, "2000x1200x24"),
              0)
        << ReadFile(log);
    const Image img = Load(shot);
    ASSERT_EQ(img.w, c.w);
    ASSERT_EQ(img.h, c.h);
    const int k = std::max(1, std::min(c.w / 180, c.h / 320));
    // The image: the bounding box of everything not pure black (the sky is not).
    int x0 = img.w, y0 = img.h, x1 = -1, y1 = -1;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        if (img.at(x, y) != 0) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    ASSERT_GE(x1, 0) << "blank";
    const int iw = (x1 - x0 + 1) / k, ih = (y1 - y0 + 1) / k;
    EXPECT_EQ((x1 - x0 + 1) % k, 0);
    EXPECT_EQ((y1 - y0 + 1) % k, 0);
    EXPECT_GE(ih, 320) << "the view keeps its design height";
    EXPECT_LT(img.w - iw * k, 2 * k) << "the width is filled up to less than two art pixels";
    if (landscape) {
      EXPECT_TRUE(x0 == 0 && y0 == 0 && x1 == c.w - 1 && y1 == c.h - 1)
          << "black bands left: the picture is " << x0 << "," << y0 << " to " << x1 << "," << y1;
    } else if (c.h > 1.8 * c.w) {
      EXPECT_GT(img.h - ih * k, 0) << "a tall portrait window keeps its black bands";
    }
    // A filled window may cut part of an art pixel off at its edges: the blocks
    // then start a few screen pixels in.
    Image inner;
    int fewest = -1;
    for (int phase = 0; phase < (landscape ? k : 1); ++phase) {
      Image cut;
      cut.w = (iw - (phase > 0)) * k, cut.h = ih * k;
      for (int y = 0; y < cut.h; ++y)
        for (int x = 0; x < cut.w; ++x) cut.px.push_back(img.at(x0 + phase + x, y0 + y));
      const int mixed = MixedBlocks(cut, k);
      if (fewest < 0 || mixed < fewest) fewest = mixed, inner = std::move(cut);
    }
    EXPECT_EQ(fewest, 0);
    const int innerW = inner.w / k;  // art pixels
    EXPECT_GT(DistinctColours(inner), 12u) << "looks blank";
    auto sample = [&](int x, int y) { return inner.at(x * k, y * k); };
    if (hud.empty()) {
      std::map<uint32_t, int> light;
      for (int y = 2; y < 2 + kBoxH; ++y)
        for (int x = 3; x < 3 + kBoxW; ++x)
          if (uint32_t p = sample(x, y); (p & 0xff) + ((p >> 8) & 0xff) + ((p >> 16) & 0xff) > 360) ++light[p];
      ASSERT_FALSE(light.empty()) << "no HUD text";
      letters = std::max_element(light.begin(), light.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
      for (int y = 2; y < 2 + kBoxH; ++y)
        for (int x = 3; x < 3 + kBoxW; ++x) hud.push_back(sample(x, y) == letters);
      continue;
    }
    // Find the same letters, pixel for pixel, anywhere in the picture.
    int foundX = -1, foundY = -1;
    for (int y = 0; y + kBoxH <= ih && foundX < 0; ++y)
      for (int x = 0; x + kBoxW <= innerW && foundX < 0; ++x) {
        bool same = true;
        for (int j = 0; j < kBoxH && same; ++j)
          for (int i = 0; i < kBoxW && same; ++i) same = (sample(x + i, y + j) == letters) == hud[j * kBoxW + i];
        if (same) foundX = x, foundY = y;
      }
    ASSERT_GE(foundX, 0) << "the HUD text differs from the 360 x 640 picture";
    const int fieldLeft = (innerW - 180) / 2, viewTop = (ih - 320) / 2;
    if (landscape) {
      // Beside the playfield's left edge, level with the top of the view.
      EXPECT_LT(foundX + kBoxW - 3, fieldLeft);
      EXPECT_GT(foundX, fieldLeft - 90);
      EXPECT_EQ(foundY, viewTop + 2);
    } else {
      EXPECT_TRUE(foundX == 3 && foundY == 2) << "portrait keeps the HUD in the corner, not at " << foundX << "," << foundY;
    }
  }
}

TEST_F(Window, TheGameRecordsWhatTheWindowShows) {
  const fs::path log = kOut / "record.log", data = kOut / "record-data";
  fs::remove_all(data);
  ASSERT_EQ(RunWindowed(std::string(RR_GAME_BIN) + " --data-dir " + data.string() +
                            " --server http://127.0.0.1:9 --seed 7 --autostart --bot --mute --window 450x800"
                            " --record 5 --frames 60",
                        log),
            0)
      << ReadFile(log);
  for (int i = 0; i <= 5; ++i) {
    const fs::path f = data / "ScreenRecorder" / ("frame" + std::to_string(i) + ".bmp");
    ASSERT_TRUE(fs::exists(f)) << f << "\n" << ReadFile(log);
    EXPECT_EQ(fs::file_size(f), 450u * 800 * 4 + 54) << f;
  }
  EXPECT_FALSE(fs::exists(data / "ScreenRecorder" / "frame6.bmp"));
}

// Headless, the game draws off-screen with no display at all: the same seed and
// frame give the same picture on every run, drawn in whole pixels.
TEST(Offscreen, AHeadlessScreenshotIsTheSameEveryRunAndWholePixels) {
  fs::create_directories(kOut);
  std::string shots[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path shot = kOut / ("offscreen" + std::to_string(i) + ".png"), log = kOut / "offscreen.log";
    const fs::path data = kOut / ("offscreen-data" + std::to_string(i));
    fs::remove(shot);
    fs::remove_all(data);
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(RR_GAME_BIN) + " --headless --data-dir " +
                            data.string() + " --server http://127.0.0.1:9 --seed 7 --autostart --bot --window 540x960" +
                            " --frames 300 --screenshot " + shot.string() + " >" + log.string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(log);
    shots[i] = ReadFile(shot);
    if (i == 0) {
      const Image img = Load(shot);
      ASSERT_EQ(img.w, 540);
      ASSERT_EQ(img.h, 960);
      EXPECT_GT(DistinctColours(img), 12u) << "looks blank";
      EXPECT_EQ(MixedBlocks(img, 3), 0);
    }
  }
  EXPECT_FALSE(shots[0].empty());
  EXPECT_TRUE(shots[0] == shots[1]) << "two runs of one seed drew different pictures";
}

}  // namespace
