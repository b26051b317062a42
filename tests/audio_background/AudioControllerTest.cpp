/*
 * Drives AudioController in a small scene and reads the outcome from its sources, the mixer's
 * "volume" value and the stored settings. AudioWorld supplies the scene, mixer, settings folder
 * and slider. Tests put stored levels in place before the first frame, because start-up applies
 * them there, and later set a slider's value and call the matching Adjust method. The controller
 * is reached through a static instance pointer, which has to be cleared between worlds. Other
 * tests cover which sounds cut each other, pitch steps and panning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "audio_background/AudioController.h"
#include "audio_background/MusicPlayer.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"

namespace rr {
namespace {

// The settings are constructed from dir, so dir must stay declared before them. svc holds plain
// pointers to mixer and settings, which therefore have to outlive the scene.
struct AudioWorld {
  Mixer mixer;
  std::filesystem::path dir;
  Settings settings;
  Services svc;
  std::unique_ptr<Scene> scene;
  AudioController* ac = nullptr;
  Slider* slider = nullptr;

  AudioWorld()
      : dir(std::filesystem::temp_directory_path() /
            ("rr_audio_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))),
        settings(dir.string()) {
    Log::SetQuiet(true);
    svc.mixer = &mixer;
    svc.settings = &settings;
    scene = std::make_unique<Scene>(svc);
  }
  ~AudioWorld() {
    // The scene goes first, while the mixer and settings still exist. The static pointer is
    // cleared so that the next world's controller does not take itself for a second one.
    scene.reset();
    AudioController::instance = nullptr;
    std::filesystem::remove_all(dir);
  }
  // Builds the controller; clips are long enough never to end during a test.
  void Build() {
    Scene::BuildScope b(*scene);
    GameObject* ui = scene->CreateObject("Slider");
    slider = ui->AddComponent<Slider>();
    // None of the stored-volume cases expects 0.75, so a slider left untouched at start-up would
    // show.
    slider->value = 0.75f;
    GameObject* o = scene->CreateObject("Audio");
    ac = o->AddComponent<AudioController>();
    ac->masterVolumeSlider = slider;
  }
  // Needs Build first, since ac is null until then. climbTick is not in the list; its own test
  // gives it a clip.
  void Clips() {
    auto clip = AudioClip::Tone(440, 5);
    for (AudioSource* s : {&ac->climbing, &ac->backgroundBump, &ac->comboDone, &ac->jump, &ac->cath, &ac->coin,
                           &ac->death, &ac->boost, &ac->reverse, &ac->snake, &ac->followerSpawn, &ac->followerDeath,
                           &ac->followerGrab})
      s->SetClip(clip);
  }
  void Start() {
    Build();
    Clips();
    scene->RunFrame(1.0f / 60);
  }
};

TEST(AudioController, InterruptRules) {
  AudioWorld w;
  w.Start();
  AudioController& a = *w.ac;

  // The argument is added to a base pitch of 1.
  a.PlayClimb(0.2f);
  EXPECT_TRUE(a.climbing.IsPlaying());
  EXPECT_FLOAT_EQ(a.climbing.Pitch(), 1.2f);
  a.PlayClimb(0.6f);  // still playing: no new pitch
  EXPECT_FLOAT_EQ(a.climbing.Pitch(), 1.2f);

  a.PlayComboDone();  // cuts the climb
  EXPECT_FALSE(a.climbing.IsPlaying());
  EXPECT_TRUE(a.comboDone.IsPlaying());
  a.PlayClimb(0.4f);  // never over the combo-done sound
  EXPECT_FALSE(a.climbing.IsPlaying());

  a.PlayJump();
  a.PlayCatch();  // cuts the jump
  EXPECT_FALSE(a.jump.IsPlaying());
  EXPECT_TRUE(a.cath.IsPlaying());
  a.PlayJump();
  a.PlayCatch();  // the catch is still playing: the jump goes on
  EXPECT_TRUE(a.jump.IsPlaying());
}

TEST(AudioController, BumpPitchCycle) {
  AudioWorld w;
  w.Start();
  std::vector<float> pitches;
  for (int i = 0; i < 5; ++i) {
    // The previous bump is still playing here, yet the pitch moves on, unlike the climb's. It
    // drops by 0.05 a call and wraps on the fifth: 1, 0.95, 0.9, 0.85, 1.
    w.ac->PlayBump();
    pitches.push_back(w.ac->backgroundBump.Pitch());
  }
  const std::vector<float> expected{1.0f, 0.95f, 0.9f, 0.85f, 1.0f};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(pitches[i], expected[i]);
  EXPECT_TRUE(w.ac->backgroundBump.IsPlaying());
}

TEST(AudioController, VolumeMapping) {
  // Half is -25 dB and full is 0 dB. A straight line through those would put the bottom at -50,
  // but it is expected at -80.
  struct Case {
    float slider, db;
  } cases[] = {{0, -80}, {0.5f, -25}, {1, 0}};  // the top is the mix's own level, not +15 dB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slider);
    // The cases share one test name and so one folder; the destructor empties it, and no saved
    // volume reaches the next case.
    AudioWorld w;
    w.Start();
    w.slider->value = c.slider;
    w.ac->AdjustVolume();
    float db = 0;
    ASSERT_TRUE(w.mixer.GetFloat("volume", db));
    EXPECT_FLOAT_EQ(db, c.db);
    EXPECT_FLOAT_EQ(w.settings.GetFloat("MasterVolume"), c.db);
  }
}

TEST(AudioController, StoredVolumeIsAppliedAtStart) {
  struct Case {
    float stored, slider, db;
  } cases[] = {{-80, 0, -80}, {-25, 0.5f, -25}, {0, 1, 0}, {15, 1, 0}};  // +15 from older versions is held at 0 dB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AudioWorld w;
    w.settings.SetFloat("MasterVolume", c.stored);
    w.Start();
    float db = 0;
    w.mixer.GetFloat("volume", db);
    EXPECT_FLOAT_EQ(db, c.db);
    EXPECT_FLOAT_EQ(w.slider->value, c.slider);  // -80 maps below 0 and is held at the minimum
  }
}

TEST(AudioController, LaunchFlagsWinOverTheStoredVolumeAndAreNotStored) {
  struct Case {
    const char* name;
    // An empty optional means no launch level was given, which differs from a level of 0 dB.
    std::optional<float> launch;
    bool muted;
    float db;
  } cases[] = {{"--volume -10", -10, false, -10}, {"--mute", std::nullopt, true, -80}, {"both", -10, true, -80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioWorld w;
    w.settings.SetFloat("MasterVolume", -25);
    // Start is spelled out here because the launch fields need an existing controller but must be
    // set before its first frame.
    w.Build();
    w.ac->launchVolumeDb = c.launch;
    w.ac->muted = c.muted;
    w.Clips();
    w.scene->RunFrame(1.0f / 60);
    float db = 0;
    w.mixer.GetFloat("volume", db);
    EXPECT_FLOAT_EQ(db, c.db);
    EXPECT_FLOAT_EQ(w.settings.GetFloat("MasterVolume"), -25);
    // The player's own move of the slider is stored; a muted launch stays silent.
    w.slider->value = 1;
    w.ac->AdjustVolume();
    w.mixer.GetFloat("volume", db);
    // The move replaces the launch level, so -10 becomes 0. Under mute the mixer stays at -80
    // while the setting still takes the new 0.
    EXPECT_FLOAT_EQ(db, c.muted ? -80 : 0);
    EXPECT_FLOAT_EQ(w.settings.GetFloat("MasterVolume"), 0);
  }
}

TEST(AudioController, ASecondControllerRemovesItselfAndNoMixerIsSilent) {
  AudioWorld w;
  w.Start();
  AudioController* second = nullptr;
  {
    Scene::BuildScope b(*w.scene);
    second = w.scene->CreateObject("Audio 2")->AddComponent<AudioController>();
  }
  (void)second;
  // The duplicate component goes but its object stays, so the checks look it up by name and do not
  // follow the old pointer.
  w.scene->RunFrame(1.0f / 60);
  EXPECT_EQ(AudioController::instance, w.ac);
  EXPECT_EQ(w.scene->Find("Audio 2")->GetComponent<AudioController>(), nullptr);

  Scene quiet;  // no mixer, no settings
  // With the first controller still registered, the one in the quiet scene would remove itself as
  // a duplicate.
  AudioController::instance = nullptr;
  AudioController* a = nullptr;
  {
    Scene::BuildScope b(quiet);
    a = quiet.CreateObject("Audio")->AddComponent<AudioController>();
  }
  quiet.RunFrame(1.0f / 60);
  a->PlayClimb(0.2f);
  a->PlayBump();
  a->AdjustVolume();
  EXPECT_FALSE(a->climbing.IsPlaying());
  AudioController::instance = nullptr;
}

// Music and effects each have their own stored level, under the master and apart from each other.
TEST(AudioController, MusicAndEffectsLevelsAreApartAndStored) {
  AudioWorld w;
  w.settings.SetFloat("MusicVolume", 0.5f);
  w.settings.SetFloat("EffectsVolume", 7.0f);  // damaged: held to full
  MusicPlayer* music = nullptr;
  Slider* musicSlider = nullptr;
  Slider* effectsSlider = nullptr;
  {
    Scene::BuildScope b(*w.scene);
    music = w.scene->CreateObject("Music")->AddComponent<MusicPlayer>();
    music->clip = AudioClip::Tone(220, 5);
    musicSlider = w.scene->CreateObject("M")->AddComponent<Slider>();
    effectsSlider = w.scene->CreateObject("E")->AddComponent<Slider>();
  }
  w.Build();
  // Both sliders are attached before the first frame so that start-up can write the stored shares
  // into them.
  w.ac->musicVolumeSlider = musicSlider;
  w.ac->effectsVolumeSlider = effectsSlider;
  w.Clips();
  w.scene->RunFrame(1.0f / 60);
  EXPECT_FLOAT_EQ(musicSlider->value, 0.5f);
  EXPECT_FLOAT_EQ(effectsSlider->value, 1.0f);
  // A source's volume is its own base level times the slider's share, here 0.5.
  EXPECT_FLOAT_EQ(music->source.Volume(), music->volume * 0.5f);
  EXPECT_FLOAT_EQ(w.ac->coin.Volume(), w.ac->effectsVolume);

  effectsSlider->value = 0.25f;
  w.ac->AdjustEffects();
  EXPECT_FLOAT_EQ(w.ac->coin.Volume(), w.ac->effectsVolume * 0.25f);
  EXPECT_FLOAT_EQ(music->source.Volume(), music->volume * 0.5f);  // the music is left alone
  EXPECT_FLOAT_EQ(w.settings.GetFloat("EffectsVolume"), 0.25f);

  musicSlider->value = 0.0f;
  w.ac->AdjustMusic();
  EXPECT_FLOAT_EQ(music->source.Volume(), 0.0f);
  EXPECT_FLOAT_EQ(w.ac->coin.Volume(), w.ac->effectsVolume * 0.25f);
  EXPECT_FLOAT_EQ(w.settings.GetFloat("MusicVolume"), 0.0f);

  // Pausing ducks the music by its share; resuming lifts it back.
  musicSlider->value = 1.0f;
  w.ac->AdjustMusic();
  w.ac->DuckMusic(true);
  EXPECT_FLOAT_EQ(music->source.Volume(), music->volume * music->duckedGain);
  w.ac->DuckMusic(false);
  EXPECT_FLOAT_EQ(music->source.Volume(), music->volume);
}

// The character's sounds come from its column as the view shows it: the outer
// columns at columnPan to either side, a half-turned view mirrored, and
// without a character everything centred.
TEST(AudioController, SoundsArePannedByTheCharactersColumn) {
  AudioWorld w;
  GameObject* cam = nullptr;
  GameObject* character = nullptr;
  {
    Scene::BuildScope b(*w.scene);
    cam = w.scene->CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().SetPosition({0, 1, -10});
    cam->AddComponent<Camera>();
    character = w.scene->CreateObject("Player");
  }
  w.Start();
  AudioController& a = *w.ac;
  a.panSubject = character;
  struct Case {
    int column;
    float viewRoll;
    float pan;
  };
  const Case cases[] = {{0, 0, -0.6f}, {6, 0, 0.6f}, {3, 0, 0.0f}, {4, 0, 0.2f}, {0, 180, 0.6f}, {5, 180, -0.4f}};
  for (const Case& c : cases) {
    // Columns are 1.25 units apart with column 3 at x = 0, so column 0 sits at -3.75 and column 6
    // at 3.75. Column 4 is a third of the way out: 0.6 / 3 = 0.2.
    character->transform().SetPosition({1.25f * static_cast<float>(c.column) - 3.75f, 3, 0});
    cam->transform().SetLocalEulerAngles({0, 0, c.viewRoll});
    a.PlayCoin();
    a.PlayCatch();
    EXPECT_NEAR(a.coin.Pan(), c.pan, 1e-5f) << "column " << c.column << " roll " << c.viewRoll;
    EXPECT_NEAR(a.cath.Pan(), c.pan, 1e-5f) << "column " << c.column << " roll " << c.viewRoll;
    // PlayCatch acts differently while a catch is still playing, so each case starts with it
    // silent.
    a.cath.Stop();
  }
  a.panSubject = nullptr;
  // The last case left the coin at -0.4, so 0 shows that the pan is set anew without a subject.
  a.PlayCoin();
  EXPECT_FLOAT_EQ(a.coin.Pan(), 0.0f);
}

// The climb tick rises a major pentatonic step for each tenth of combo above 1,
// tops out two octaves up, and plays from the character's column.
TEST(AudioController, ClimbTicksClimbAScaleWithTheCombo) {
  struct Case {
    float combo;
    int semitones;
  };
  // Five steps make an octave, at 0, 2, 4, 7 and 9 semitones. 1.99 is nine whole steps, 12 + 9 =
  // 21. In floats (1.3f - 1) / 0.1f lands just under 3, yet three steps are expected, so plain
  // rounding down would fail. NAN counts as no combo.
  const Case cases[] = {{1, 0},     {0.9f, 0},   {1.05f, 0},  {1.1f, 2},  {1.2f, 4}, {1.3f, 7},
                        {1.5f, 12}, {1.99f, 21}, {2.0f, 24}, {4.5f, 24}, {NAN, 0}};
  for (const Case& c : cases) {
    // Twelve semitones double the pitch, so the top of 24 gives 4.
    EXPECT_NEAR(AudioController::TickPitch(c.combo, 0.1f), std::exp2(c.semitones / 12.0f), 1e-5f) << c.combo;
  }
  AudioWorld w;
  GameObject* character = nullptr;
  {
    Scene::BuildScope b(*w.scene);
    character = w.scene->CreateObject("Player");
    character->transform().SetPosition({-3.75f, 0, 0});
  }
  w.Start();
  w.ac->climbTick.SetClip(AudioClip::Tone(1046, 5));
  w.ac->panSubject = character;
  w.ac->PlayClimbTick(1.3f);
  EXPECT_TRUE(w.ac->climbTick.IsPlaying());
  EXPECT_NEAR(w.ac->climbTick.Pitch(), std::exp2(7 / 12.0f), 1e-5f);
  // This scene has no camera, and a character in column 0 is still panned fully to the left.
  EXPECT_FLOAT_EQ(w.ac->climbTick.Pan(), -w.ac->columnPan);
}

}  // namespace
}  // namespace rr
