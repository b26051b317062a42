#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "audio_background/AudioSpectrum.h"
#include "audio_background/BackgroundGenerator.h"
#include "audio_background/BackgroundLine.h"
#include "camera/PixelArtCamera.h"
#include "engine/audio/HeadlessAudio.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/LineRenderer.h"
#include "game/GameManager.h"
#include "tests/support/AllocationCounter.h"


namespace rr {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// Camera at y = 0 with a half-height of 8, a stand-alone manager for the pace
// values, an optional mixer driven by the headless clock.
struct BgWorld {
  Application app;
  std::unique_ptr<Mixer> mixer;
  std::unique_ptr<HeadlessAudio> clock;
  Services svc;
  std::unique_ptr<Scene> scene;
  GameManager gm;
  Camera* camera = nullptr;
  AudioSpectrum* spectrum = nullptr;
  BackgroundGenerator* gen = nullptr;

  explicit BgWorld(int sampleRate = 0) {
    Log::SetQuiet(true);
    GameManager::instance = &gm;
    AudioSpectrum::instance = nullptr;
    svc.app = &app;
    if (sampleRate > 0) {
      mixer = std::make_unique<Mixer>(sampleRate);
      clock = std::make_unique<HeadlessAudio>(*mixer);
      svc.mixer = mixer.get();
    }
    scene = std::make_unique<Scene>(svc);
  }
  ~BgWorld() {
    scene.reset();
    GameManager::instance = nullptr;
    AudioSpectrum::instance = nullptr;
  }

  static TemplateRef LineTemplate() {
    return std::make_shared<Template>(Template{"BackgroundLine", [](GameObject& o) {
                                                 auto* lr = o.AddComponent<LineRenderer>();
                                                 lr->widthMultiplier = 2;
                                                 o.AddComponent<BackgroundLine>();
                                               }});
  }

  void Build(bool withGenerator = true) {
    Scene::BuildScope b(*scene);
    GameObject* cam = scene->CreateObject("Main Camera");
    cam->tag = "MainCamera";
    camera = cam->AddComponent<Camera>();
    camera->orthographicSize = 8;
    spectrum = scene->CreateObject("AudioSpectrum")->AddComponent<AudioSpectrum>();
    if (withGenerator) {
      gen = scene->CreateObject("BackgroundGenerator")->AddComponent<BackgroundGenerator>();
      gen->bgl = LineTemplate();
    }
  }
  void Frame() {
    if (clock) clock->Pump(kDt);
    scene->RunFrame(kDt);
  }
  std::vector<BackgroundLine*> Lines() const {
    std::vector<BackgroundLine*> out;
    for (GameObject* c : gen->gameObject().children())
      if (!c->destroyPending()) out.push_back(c->GetComponent<BackgroundLine>());
    return out;
  }
};

TEST(AudioSpectrum, BandLayoutsFollowTheThirdOctaveSeries) {
  const auto& m = AudioSpectrum::middleFrequenciesForBands;
  const size_t sizes[] = {4, 4, 8, 10, 26, 31};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(m[i].size(), sizes[i]) << i;
  EXPECT_FLOAT_EQ(m[4].front(), 25);
  EXPECT_FLOAT_EQ(m[4].back(), 8000);
  EXPECT_FLOAT_EQ(m[5].front(), 20);
  EXPECT_FLOAT_EQ(m[5].back(), 20000);
  for (size_t i = 1; i < 31; ++i) {
    const float ratio = m[5][i] / m[5][i - 1];
    EXPECT_NEAR(ratio, 1.26f, 0.04f) << m[5][i];
  }
}

TEST(AudioSpectrum, FrequencyToSpectrumIndexClampsToTheSpectrum) {
  struct Case {
    float f;
    int rate, length, bin;
  };
  const float w = 1.414f;
  const Case cases[] = {
      {16000 * w, 44100, 1024, 1023},  // 22624 Hz lies above the spectrum
      {31.5f / w, 48000, 1024, 0},   {31.5f * w, 48000, 1024, 1},  // the four lowest ten-band bands
      {63 / w, 48000, 1024, 1},      {63 * w, 48000, 1024, 3},
      {125 / w, 48000, 1024, 3},     {125 * w, 48000, 1024, 7},
      {250 / w, 48000, 1024, 7},     {250 * w, 48000, 1024, 15},
      {-5, 48000, 1024, 0},          {std::nanf(""), 48000, 1024, 0},
      {1e30f, 48000, 1024, 1023},    {100, 48000, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AudioSpectrum::FrequencyToSpectrumIndex(c.f, c.rate, c.length), c.bin) << c.f;

  BgWorld world(44100);
  world.Build(false);
  EXPECT_EQ(world.spectrum->FrequencyToSpectrumIndex(16000 * w), 1023);
  EXPECT_EQ(world.spectrum->FrequencyToSpectrumIndex(1000), 46);

  // Sizes the analysis refuses read as silence instead of failing.
  for (int bins : {Mixer::kMaxSpectrumBins + 1, 0, -5}) {
    world.spectrum->numberOfSamples = bins;
    world.Frame();
    EXPECT_EQ(world.spectrum->rawSpectrum.size(), static_cast<size_t>(std::max(bins, 0)));
    for (float v : world.spectrum->Levels()) EXPECT_EQ(v, 0.0f) << bins;
  }
}

// A band's level is the bins' running max from 0, taken four bins at a time: the
// same float bit for bit, ties of -0 and +0, NaN and negative bins included.
TEST(AudioSpectrum, LoudestIsTheRunningMaxBitForBit) {
  const float nan = std::nanf("");
  const std::vector<float> bins = {-0.0f, 0.25f, nan, -1.0f, 0.5f, 0.5f, -0.0f, nan, 2.0f, 0.0f, -3.0f, 1.0f, nan};
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const int n = static_cast<int>(bins.size());
  for (int low = 0; low < n; ++low) {
    for (int high = low - 1; high < n; ++high) {
      float want = 0.0f;
      for (int i = low; i <= high; ++i) want = std::max(want, bins[static_cast<size_t>(i)]);
      EXPECT_TRUE(same(AudioSpectrum::Loudest(bins.data(), low, high), want)) << low << ".." << high;
    }
  }
  const std::vector<float> zeros = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f};
  EXPECT_TRUE(same(AudioSpectrum::Loudest(zeros.data(), 0, 4), 0.0f));
}

TEST(AudioSpectrum, SecondAnalyserRemovesItselfAndBuffersFollowTheSettings) {
  BgWorld world;
  world.Build(false);
  AudioSpectrum* second = nullptr;
  {
    Scene::BuildScope b(*world.scene);
    second = world.scene->CreateObject("Another")->AddComponent<AudioSpectrum>();
  }
  EXPECT_EQ(AudioSpectrum::instance, world.spectrum);
  EXPECT_EQ(second->rawSpectrum.size(), 1024u);
  world.Frame();
  EXPECT_EQ(AudioSpectrum::instance, world.spectrum);
  EXPECT_EQ(world.scene->FindComponent<AudioSpectrum>(), world.spectrum);
  EXPECT_NE(world.scene->Find("Another"), nullptr);

  // No mixer: everything reads zero.
  EXPECT_EQ(world.spectrum->Levels().size(), 10u);
  for (float v : world.spectrum->Levels()) EXPECT_EQ(v, 0.0f);

  world.spectrum->numberOfSamples = 2048;
  world.spectrum->bandType = BandType::ThirtyOneBand;
  world.Frame();
  EXPECT_EQ(world.spectrum->rawSpectrum.size(), 2048u);
  EXPECT_EQ(world.spectrum->MeanLevels().size(), 31u);
  EXPECT_EQ(world.spectrum->PeakLevels().size(), 31u);
}

// A 63 Hz tone through the real mixer lights the 63 Hz band; after it stops,
// peaks fall at fallSpeed and means close 12.5 % of the gap per frame.
TEST(AudioSpectrum, ToneLightsItsBandThenPeaksFallAndMeansDecay) {
  BgWorld world(48000);
  world.Build(false);
  AudioSpectrum& sp = *world.spectrum;
  sp.numberOfSamples = 4096;  // fine enough that 63 Hz does not share a bin with the next band
  sp.gain = 1;                // the analysis itself, unscaled
  AudioSource src = world.mixer->CreateSource();
  src.SetClip(AudioClip::Tone(63, 1.0f));
  src.Play();
  const float filter = std::exp(-8.0f * kDt);
  for (int f = 0; f < 30; ++f) {
    const std::vector<float> before = sp.meanLevels;
    world.Frame();
    if (before.size() != sp.meanLevels.size()) continue;
    for (size_t b = 0; b < 10; ++b)
      EXPECT_NEAR(sp.levels[b] - sp.meanLevels[b], filter * (sp.levels[b] - before[b]), 1e-6f);
  }
  EXPECT_NEAR(sp.levels[1], 0.25f, 0.02f);  // amplitude 0.5 reads half of it
  for (size_t b = 0; b < 10; ++b) {
    if (b != 1) {
      EXPECT_LT(sp.levels[b], sp.levels[1] * 0.05f) << b;
    }
  }
  EXPECT_GT(sp.meanLevels[1], 0.2f);

  src.Stop();
  for (int f = 0; f < 20; ++f) world.Frame();  // the analysis window drains
  ASSERT_EQ(sp.levels[1], 0.0f);
  const float fall = 0.08f * kDt;
  for (int f = 0; f < 60; ++f) {
    const float peak = sp.peakLevels[1];
    const float mean = sp.meanLevels[1];
    world.Frame();
    EXPECT_NEAR(sp.peakLevels[1], peak - fall, 1e-6f);
    EXPECT_NEAR(1.0f - sp.meanLevels[1] / mean, 0.125f, 0.001f);
  }
  // Long silence: peaks settle on the level, never below it, and means fade out.
  for (int f = 0; f < 600; ++f) world.Frame();
  for (size_t b = 0; b < 10; ++b) {
    EXPECT_EQ(sp.peakLevels[b], 0.0f) << b;
    EXPECT_LT(sp.meanLevels[b], 1e-30f) << b;
  }
}

TEST(BackgroundGenerator, StacksEightColouredLinesFromTheBottomOfTheView) {
  BgWorld world;
  world.Build();
  world.Frame();
  const auto lines = world.Lines();
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_FLOAT_EQ(lines[i]->transform().position().y, -8.0f + 4.0f * static_cast<float>(i) - 2.5f * kDt);
    EXPECT_EQ(lines[i]->lr->positionCount(), 48);
  }
  const glm::vec4 c = lines[0]->lr->startColor;
  EXPECT_NEAR(c.r, 0.175f, 1e-6f);
  EXPECT_NEAR(c.g, 0.175f, 1e-6f);
  EXPECT_NEAR(c.b, 0.35f, 1e-6f);
  EXPECT_EQ(c.a, 1.0f);
  EXPECT_EQ(lines[0]->lr->endColor, c);
  EXPECT_EQ(lines[0]->lr->material.color, c);
  EXPECT_EQ(world.gen->top.Get(), lines.back());
  EXPECT_FLOAT_EQ(world.gen->x[0], -7.0f);
  EXPECT_FLOAT_EQ(world.gen->x[47], 7.0f);
  lines[0]->SetLayer(-3);
  EXPECT_EQ(lines[0]->lr->sortingOrder, -3);

  // The view jumps up: the stack refills one line per frame, and lines left
  // more than 2 units below the view go.
  world.camera->transform().SetPosition({0, 40, -10});
  for (int f = 0; f < 5; ++f) {
    const float lastTop = world.gen->top.Get()->transform().position().y;
    world.Frame();
    EXPECT_EQ(world.gen->top.Get()->transform().position().y, world.gen->topY);
    EXPECT_FLOAT_EQ(world.gen->topY - lastTop, 4.0f) << f;
  }
  for (int f = 0; f < 30; ++f) world.Frame();
  const float top = world.gen->topY;
  EXPECT_GE(top, 40 + 8 + 4 + 2.4f - 4);
  EXPECT_LT(top, 40 + 8 + 4 + 2.4f + 4);

  // After a death the manager removes the lines and restarts the stack here.
  for (GameObject* c : world.gen->gameObject().children()) world.scene->Destroy(c);
  world.gen->Reset();
  world.Frame();
  const auto fresh = world.Lines();
  ASSERT_EQ(fresh.size(), 8u);
  EXPECT_FLOAT_EQ(fresh[0]->transform().position().y, 32.0f - 2.5f * kDt);
}

// A landscape picture is wider and taller than the played view: the curves
// reach past both its edges with the bowl stretched (the same heights point for
// point), and the stack covers the rows above and below the view too.
TEST(BackgroundGenerator, ALandscapePictureGetsLinesPastItsEdges) {
  BgWorld world;
  world.app.screenWidth = 1280, world.app.screenHeight = 720;
  world.Build();
  auto* pac = world.camera->gameObject().AddComponent<PixelArtCamera>();
  pac->pixels = {180, 320};
  pac->pixelsPerUnit = 20;
  pac->letterbox = true;
  world.Frame();
  ASSERT_EQ(pac->internalResolution, glm::ivec2(640, 360));  // 32 x 18 units, the view 16 high
  EXPECT_FLOAT_EQ(world.camera->orthographicSize, 8);
  EXPECT_FLOAT_EQ(world.gen->x[0], -17.0f);
  EXPECT_FLOAT_EQ(world.gen->x[47], 17.0f);
  EXPECT_FLOAT_EQ(world.gen->x2[0], 49.0f);
  EXPECT_FLOAT_EQ(world.gen->x2[47], 49.0f);
  // A fresh stack (after a death) starts below the picture, not below the view.
  for (GameObject* c : world.gen->gameObject().children()) world.scene->Destroy(c);
  world.gen->Reset();
  world.Frame();
  EXPECT_FLOAT_EQ(world.Lines()[0]->transform().position().y, -9.0f - 2.5f * kDt);

  // Turned to portrait (the camera redoes its set-up when it next draws), the
  // next frame lays them out over 14 units again.
  world.app.screenWidth = 450, world.app.screenHeight = 800;
  pac->SetupRenderTexture();
  world.Frame();
  EXPECT_EQ(pac->internalResolution, glm::ivec2(224, 320));
  EXPECT_FLOAT_EQ(world.gen->x[0], -7.0f);
  EXPECT_FLOAT_EQ(world.gen->x2[0], 49.0f);
}

// The lines' view height is kept for the frame, but follows the main camera and its
// size at once, and a picture set up anew by the next frame.
TEST(BackgroundGenerator, TheFramesViewHeightFollowsTheCameraAsItStands) {
  BgWorld world;
  world.app.screenWidth = 1280, world.app.screenHeight = 720;
  world.Build();
  auto* pac = world.camera->gameObject().AddComponent<PixelArtCamera>();
  pac->pixels = {180, 320};
  pac->pixelsPerUnit = 20;
  pac->letterbox = true;
  world.Frame();
  EXPECT_FLOAT_EQ(world.gen->FrameViewHalfHeight(), 9);  // the landscape picture's 18 rows of units
  world.camera->orthographicSize = 10;
  EXPECT_FLOAT_EQ(world.gen->FrameViewHalfHeight(), 10);
  world.app.screenWidth = 450, world.app.screenHeight = 800;
  pac->SetupRenderTexture();
  world.Frame();
  EXPECT_EQ(world.gen->FrameViewHalfHeight(), world.gen->ViewHalfHeight());
  world.camera->gameObject().tag = "Untagged";
  world.scene->mainCamera = nullptr;
  EXPECT_EQ(world.gen->FrameViewHalfHeight(), 0);
}

TEST(BackgroundGenerator, WithoutTemplateStaysEmpty) {
  BgWorld world;
  world.Build();
  world.gen->bgl = nullptr;
  world.Frame();
  world.Frame();
  EXPECT_EQ(world.gen->gameObject().childCount(), 0);
}

// The profile: bands 0..3 eased along the first half, mirrored, scaled by
// 200 / (comboSpeed + 1); lines are parabolas plus that profile.
TEST(BackgroundGenerator, ProfileFollowsTheLowBandsAndShrinksWithCombo) {
  struct Case {
    float combo, factor;
  };
  for (const Case c : {Case{0, 200}, Case{1, 100}}) {
    BgWorld world;
    world.Build();
    world.gm.comboSpeed = c.combo;
    world.spectrum->SetEnabled(false);
    world.spectrum->meanLevels = {0.01f, 0.02f, 0.04f, 0.03f, 0, 0, 0, 0, 0, 0};
    world.Frame();
    const auto& a = world.gen->audio;
    EXPECT_FLOAT_EQ(a[0], c.factor * 0.01f);
    EXPECT_FLOAT_EQ(a[8], c.factor * 0.02f);
    EXPECT_FLOAT_EQ(a[16], c.factor * 0.04f);
    EXPECT_FLOAT_EQ(a[4], c.factor * 0.015f);  // half-way ease
    EXPECT_FLOAT_EQ(a[23], c.factor * (0.04f - 0.01f * (3 * 0.765625f - 2 * 0.669921875f)));
    for (int k = 0; k < 24; ++k) EXPECT_EQ(a[static_cast<size_t>(24 + k)], a[static_cast<size_t>(23 - k)]);

    world.Frame();
    BackgroundLine* line = world.Lines()[3];
    const float h = line->transform().position().y + (2 * c.combo + 2.5f) * kDt;  // before this frame's sink
    const float k = (h - 3 * (2 * c.combo + 1)) / 100;
    for (size_t i = 0; i < 48; ++i)
      EXPECT_NEAR(line->points[i].y, k * world.gen->x2[i] + a[i] + h, 1e-5f) << i;
    EXPECT_NEAR(line->lr->widthMultiplier, 2.4f - 0.2f * c.combo, 1e-6f);
  }
}

TEST(BackgroundLine, SilenceGivesParabolasAndZeroPaceStopsTheSinking) {
  BgWorld world(48000);
  world.Build();
  world.Frame();
  BackgroundLine* line = world.Lines()[2];
  for (size_t i = 0; i < 48; ++i) {
    const float h = line->transform().position().y + 2.5f * kDt;
    EXPECT_NEAR(line->points[i].y, (h - 3) / 100 * world.gen->x2[i] + h, 1e-5f);
    EXPECT_EQ(world.gen->audio[i], 0.0f);
  }

  world.gm.tutorialSpeed = 0;
  world.spectrum->SetEnabled(false);
  world.Frame();
  const float y = line->transform().position().y;
  const float middle = line->points[24].y;
  world.spectrum->meanLevels[3] = 0.05f;
  world.Frame();
  world.Frame();
  EXPECT_EQ(line->transform().position().y, y);
  EXPECT_NEAR(line->points[24].y - middle, 200 * 0.05f * 0.95703125f, 1e-4f);  // reshaped, not moved

  world.gm.tutorialSpeed = 1;
  world.gm.comboSpeed = 0.5f;
  world.Frame();
  EXPECT_FLOAT_EQ(line->transform().position().y, y - 3.5f * kDt);
}

// Place takes its short way only where it lands where SetPosition does, bit for bit:
// under parents that turn, scale or sit anywhere, and for negative zeros and
// infinities, which turning and scaling by one would change.
TEST(BackgroundLine, PlaceLandsWhereSetPositionDoes) {
  struct Parent {
    glm::vec3 position;
    glm::vec3 euler;
    glm::vec3 scale;
  };
  const Parent parents[] = {
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},       {{0.3f, -7.1f, 2}, {0, 0, 0}, {1, 1, 1}},
      {{0, 0, 0}, {0, 0, 30}, {1, 1, 1}},      {{0, 0, 0}, {0, 0, 0}, {2, 1, 0.5f}},
      {{-0.0f, 0, 0}, {0, 0, 0}, {1, 1, 1}},   {{1, 2, 3}, {0, 90, 0}, {1, 1, 1}},
  };
  const float inf = std::numeric_limits<float>::infinity();
  const glm::vec3 worlds[] = {{0, 5.25f, 0},   {0.1f, -3.3f, 1e-3f}, {-0.0f, 4, 0},
                              {0, -0.0f, -0.0f}, {0, inf, 0},          {0.3f, -7.1f, 2}};
  Scene scene(Services{});
  Scene::BuildScope b(scene);
  for (const Parent& pp : parents) {
    GameObject* parent = scene.CreateObject("Parent");
    parent->transform().SetPosition(pp.position);
    parent->transform().SetEulerAngles(pp.euler);
    parent->transform().SetLocalScale(pp.scale);
    GameObject* viaSet = scene.CreateObject("ViaSet", parent);
    GameObject* viaPlace = scene.CreateObject("ViaPlace", parent);
    for (const glm::vec3& w : worlds) {
      viaSet->transform().SetPosition(w);
      const uint32_t before = viaPlace->transform().version();
      BackgroundLine::Place(viaPlace->transform(), w);
      const glm::vec3 a = viaSet->transform().localPosition();
      const glm::vec3 c = viaPlace->transform().localPosition();
      EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0) << pp.position.x << " " << pp.euler.z << " " << w.x << " " << w.y;
      const glm::vec3 wa = viaSet->transform().position();
      const glm::vec3 wc = viaPlace->transform().position();
      EXPECT_EQ(std::memcmp(&wa, &wc, sizeof wa), 0) << w.y;
      EXPECT_NE(viaPlace->transform().version(), before);
    }
  }
}

// Once the stack and the analysis buffers exist, a frame of the background
// allocates nothing.
TEST(BackgroundLine, SteadyFramesAllocateNothing) {
  BgWorld world(48000);
  world.Build();
  world.gm.tutorialSpeed = 0;  // no spawning or removal during the count
  AudioSource src = world.mixer->CreateSource();
  src.SetClip(AudioClip::Tone(63, 2.0f));
  src.Play();
  for (int f = 0; f < 3; ++f) world.Frame();
  const auto lines = world.Lines();
  const long before = rr::test::Allocations();
  for (int f = 0; f < 30; ++f) {
    world.clock->Pump(kDt);
    world.spectrum->Update();
    world.gen->Update();
    for (BackgroundLine* l : lines) l->Update();
  }
  EXPECT_EQ(rr::test::Allocations() - before, 0);
  EXPECT_GT(world.gen->audio[8], 0.0f);
}

// Lines sink out of the view and new ones are stacked on top: once a few have come
// and gone, the new ones take over the removed ones' point lists.
TEST(BackgroundLine, LinesComingAndGoingAllocateNoPoints) {
  BgWorld world(48000);
  world.Build();
  world.gm.tutorialSpeed = 16;  // a new line every few frames
  for (int f = 0; f < 120; ++f) world.Frame();
  const BackgroundLine* first = world.gen->top.Get();
  const long before = rr::test::Allocations();
  for (int f = 0; f < 120; ++f) world.Frame();
  EXPECT_EQ(rr::test::Allocations() - before, 0);
  EXPECT_NE(world.gen->top.Get(), first);
  for (const BackgroundLine* l : world.Lines()) EXPECT_EQ(l->lr->positionCount(), 48);
}

}  // namespace
}  // namespace rr
