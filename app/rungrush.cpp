// rungrush: the game. Runs in a window, or headless for tests, bots and benchmarks.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/audio/HeadlessAudio.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/WavWriter.h"
#include "engine/core/AssetPath.h"
#include "engine/core/FrameStats.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/input/Input.h"
#include "engine/input/InputRecorder.h"
#include "engine/net/Http.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/platform/headless/HeadlessPlatform.h"
#ifdef RR_HAVE_OFFSCREEN
#include "engine/platform/offscreen/OffscreenPlatform.h"
#endif
#ifdef RR_HAVE_WINDOW
#include "engine/platform/sdl/SdlAudio.h"
#include "engine/platform/sdl/SdlPlatform.h"
#endif
#include "engine/render/Camera.h"
#include "engine/render/RenderContext.h"
#include "engine/storage/Settings.h"
#include "game/Simulation.h"
#include "player/Bot.h"
#include "player/ClimberBot.h"
#include "scenes/SceneData.h"
#include "scenes/Scenes.h"
#include "tools/LevelFiles.h"
#include "tools/ScreenRecorder.h"

#ifndef RUNGRUSH_VERSION
// Used when the build passes no version of its own. The text goes into --version and into
// app.version.
#define RUNGRUSH_VERSION "0.0.0"
#endif

namespace {

// An empty variable counts as unset, so XDG_DATA_HOME="" falls through to HOME. HOME=/home/p gives
// /home/p/.local/share/rungrush. With neither set, the folder is relative to the working
// directory.
std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/rungrush";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/rungrush";
  return ".rungrush";
}

}  // namespace

// Works in phases: parse and check the options, build the services, build the scene, run one of
// the two loops, then save what was asked for. Exit status is 1 when the data folder, window or
// off-screen screen cannot be opened, 2 for a refused option or missing assets, and 3 when the run
// ended but an output was not written. The objects below are locals that point at each other, so
// their order of declaration is also their order of lifetime.
int main(int argc, char** argv) {
  CLI::App cli{"Rung Rush: climb the moving ladders."};
  bool headless = false;
  // -1 means no count was given. The option's check refuses negative numbers, so a player cannot
  // enter it, and 0 stays a real count.
  long long frames = -1;
  float dt = 1.0f / 60.0f;
  std::string sceneName = "main";
  std::string dataDir;
  std::string inputFile;
  std::string traceFile;
  std::string inputOut;
  std::string audioOut;
  bool verbose = false;
  bool bot = false;
  bool mute = false;
  // Lives as long as main because the scene-switching callback below keeps a reference to it and
  // builds later scenes with the same options.
  rr::SceneOptions sceneOptions;
  int seed = 0;
  float volume = 0;
  cli.set_version_flag("--version", std::string("rungrush ") + RUNGRUSH_VERSION);
  bool simulationVersion = false;
  cli.add_flag("--simulation-version", simulationVersion,
               "Print the simulation's version (what a score server replays runs with) and exit");
  cli.add_flag("--headless", headless, "Run without a window or audio device, as fast as possible");
  cli.add_option("--frames", frames, "Exit with status 0 after this many frames")->check(CLI::NonNegativeNumber);
  cli.add_option("--dt", dt, "Fixed frame time in seconds (headless default 1/60)")->check(CLI::PositiveNumber);
  cli.add_option("--scene", sceneName, "Scene to run (main, tables, levels, climber3d, empty)");
  std::string assetsDir;
  cli.add_option("--assets", assetsDir, "Folder of the game's assets (also RUNGRUSH_ASSETS; default: found from the binary)");
  cli.add_option("--data-dir", dataDir, "Folder for settings and logs (default: the user's data folder)");
  cli.add_option("--server", sceneOptions.serverUrl, "Score server base address (also RUNGRUSH_SERVER)");
  // The option object is kept to ask later whether --seed was given at all: 0 is a valid seed, so
  // the number cannot tell.
  auto* seedOpt = cli.add_option("--seed", seed, "Play this seed instead of asking the server");
  std::string seedAnswer;
  cli.add_option("--seed-answer", seedAnswer,
                 "With --seed: draw from STORED until step STEP, as a client whose seed answer came then (STORED@STEP)")
      ->needs(seedOpt);
  cli.add_flag("--autostart", sceneOptions.autostart,
               "Start a run once the seed is known, and again 1 s after each death");
  cli.add_option("--runs", sceneOptions.runs, "With --autostart: exit after this many deaths")
      ->check(CLI::PositiveNumber);
  cli.add_flag("--bot", bot, "Let a simple autoplayer play through the input");
  cli.add_option("--input", inputFile, "Scripted input: frame-stamped key and touch events");
  cli.add_option("--trace", traceFile, "Write one JSON line per notable event to this file");
  cli.add_option("--input-out", inputOut,
                 "At exit, write every input the game was fed to this file, in the --input form (replays the run)");
  cli.add_flag("--mute", mute, "No sound");
  // Kept for the same reason as the seed's option: 0 decibels is a real setting, not a sign of
  // absence.
  auto* volumeOpt = cli.add_option("--volume", volume, "Master volume in decibels (-80 is silence)");
  cli.add_option("--audio-out", audioOut, "Headless: write the mixed sound to this WAV file");
  cli.add_flag("--verbose", verbose, "Log debug messages");
  bool printStats = false;
  cli.add_flag("--stats", printStats,
               "At exit, print p50, p99 and the worst frame of update, render submission and swap wait");
  std::string windowSize, screenshot, resize;
  cli.add_option("--window", windowSize,
                 "Window size WxH in points (default: the last size, else 450x800); headless pictures: the "
                 "screen size in pixels (default 540x960)");
  cli.add_option("--screenshot", screenshot, "With --frames: write the last frame to this PNG file");
  // recordFrames is a frame number, so --record 0 is a valid request. Whether to record is decided
  // by the option's count further down, not by this value.
  int recordFrames = -1, recordFps = 30;
  auto* recordOpt = cli.add_option("--record", recordFrames,
                                   "Record frames 0 to N as BMP files in the data folder's ScreenRecorder folder")
                        ->check(CLI::NonNegativeNumber);
  cli.add_option("--record-fps", recordFps, "Frames recorded per second of game time (default 30)")
      ->check(CLI::Range(1, 240));
  cli.add_option("--resize", resize, "Resize the window to WxH after N frames, given as WxH@N (testing)");
  std::string levelsDir;
  cli.add_option("--levels", levelsDir, "Play the level files (*.txt, by name) of this folder in the levels mode");
  CLI::App* levelsCmd = cli.add_subcommand("levels", "Level-file tools");
  CLI::App* checkCmd = levelsCmd->add_subcommand("check", "Check level files: prints file:line:field problems");
  std::vector<std::string> checkFiles;
  checkCmd->add_option("files", checkFiles, "Level files")->required();
  // A bare "levels" without a tool name is refused by the parser instead of starting the game.
  levelsCmd->require_subcommand(1);
  // This macro returns from main on --help, --version and parse errors, so nothing below runs for
  // them.
  CLI11_PARSE(cli, argc, argv);
  // This and the level check answer before the data folder is made, so they leave no folder or log
  // behind.
  if (simulationVersion) {
    std::printf("%d\n", rr::kSimulationVersion);
    return 0;
  }
  if (checkCmd->parsed()) return rr::CheckLevelFiles(checkFiles, std::cout);

  if (verbose) rr::Log::SetLevel(rr::LogLevel::Debug);
  if (dataDir.empty()) dataDir = DefaultDataDir();
  std::error_code ec;
  // A folder that already exists is not an error here; ec is set only when the path cannot be
  // made.
  std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    rr::Log::Error(rr::Str("cannot create data folder ", dataDir, ": ", ec.message()));
    return 1;
  }
  // The log file lies in the data folder, so it can be set only after the folder exists. The
  // message about a failed folder comes before it for that reason.
  rr::Log::SetFile(dataDir + "/rungrush.log");
  // Left unset without --seed, which keeps "no seed given" apart from seed 0.
  if (*seedOpt) sceneOptions.seed = seed;
  if (!seedAnswer.empty()) {
    // Splits at the first '@'. For "0@3", at is 1: the first number is read from the one character
    // before it and the second from index 2 to the end.
    const size_t at = seedAnswer.find('@');
    int stored = 0, step = -1;
    const char* text = seedAnswer.c_str();
    const auto a = std::from_chars(text, text + (at == std::string::npos ? 0 : at), stored);
    const auto b = std::from_chars(text + at + 1, text + seedAnswer.size(), step);
    // from_chars stops at the first character it cannot use, so the end pointers are compared too:
    // "0x@3" stops at the x and is refused. A number too big for int sets ec. STORED may be
    // negative, STEP may not.
    if (at == std::string::npos || a.ec != std::errc() || a.ptr != text + at || b.ec != std::errc() ||
        b.ptr != text + seedAnswer.size() || step < 0) {
      rr::Log::Error("--seed-answer: expected STORED@STEP, e.g. 0@3");
      return 2;
    }
    sceneOptions.seedBefore = stored;
    sceneOptions.seedStep = step;
  }
  // Passed on only when given, so the scene can tell "no wish" from 0 decibels.
  if (*volumeOpt) sceneOptions.volumeDb = volume;
  sceneOptions.mute = mute;
  // The flag wins over the environment variable, and an empty variable counts as unset. The assets
  // folder below follows the same rule.
  if (sceneOptions.serverUrl.empty()) {
    if (const char* env = std::getenv("RUNGRUSH_SERVER"); env && *env) sceneOptions.serverUrl = env;
  }
  if (assetsDir.empty()) {
    if (const char* env = std::getenv("RUNGRUSH_ASSETS"); env && *env) assetsDir = env;
  }
  // Every scene but the empty one is built from its scene data: without it the
  // game would be a different one, so say where we looked and stop.
  const std::string marker = "scenes/main.json";
  // Kept apart from assetsDir, which is cleared when the marker is not found, so the error can
  // still name the place that was searched.
  std::string looked = assetsDir;
  if (assetsDir.empty()) {
    assetsDir = rr::FindAssets(marker, &looked);
  } else if (!std::filesystem::exists(std::filesystem::path(assetsDir) / marker, ec)) {
    // Clearing the name brings a wrong folder and a failed search to the same check below.
    assetsDir.clear();
  }
  if (assetsDir.empty() && sceneName != "empty") {
    rr::Log::Error(rr::Str("no game assets (", marker, ") in ", looked,
                           "; point the game at its assets folder with --assets DIR or RUNGRUSH_ASSETS=DIR"));
    return 2;
  }
  // Only the empty scene gets here without assets; it receives a relative path so that later joins
  // still have a base.
  sceneOptions.assetsPath = assetsDir.empty() ? "assets" : assetsDir;

  // Reads "450x800" as w 450 and h 800 and demands both to be above zero. w and h may already be
  // overwritten when it returns false, so callers stop in that case.
  auto size = [](const std::string& text, int& w, int& h) {
    return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0;
  };
  const bool recording = recordOpt->count() > 0;
  // The picture is of the last frame, which is known only when the number of frames is.
  if (!screenshot.empty() && frames < 0) {
    rr::Log::Error("--screenshot needs --frames");
    return 2;
  }
  if (!headless && !audioOut.empty()) {
    rr::Log::Error("--audio-out works with --headless only (the window plays to the audio device)");
    return 2;
  }
  if (!levelsDir.empty()) {
    // The player's own levels: refused before play when any of them is broken.
    std::vector<rr::LevelFile> files;
    std::ostringstream report;
    const bool ok = rr::LoadLevelFolder(levelsDir, files, report);
    // Printed whether or not the folder loaded, so the report is not lost when play goes on.
    if (!report.str().empty()) std::cerr << report.str();
    if (!ok) {
      rr::Log::Error(rr::Str("--levels: ", levelsDir, " needs one level file or more, all of them without errors"));
      return 2;
    }
    // The texts are moved out, since files is dropped at the end of this block.
    for (rr::LevelFile& f : files) sceneOptions.levels.push_back(std::move(f.text));
  }
  rr::Application app;
  app.version = RUNGRUSH_VERSION;
  app.dataPath = dataDir;
  app.assetsPath = sceneOptions.assetsPath;
  app.headless = headless;
  rr::Input input;
  // Before the window and the off-screen screen: their GL devices give back its
  // render targets as they close.
  rr::RenderContext render;
  // Loaded before the window opens, because the window is handed the settings and by default takes
  // its last size from them.
  rr::Settings settings(dataDir);
  settings.Load();
#ifdef RR_HAVE_WINDOW
  rr::SdlPlatform window;
  rr::SdlOptions windowOptions;
  rr::SdlAudio sdlAudio;
  // The mixer is built with this rate further down, so the device has to be opened first. Muted
  // and headless runs keep 48000.
  int audioRate = 48000;
  if (!headless) {
    if (!windowSize.empty() && !size(windowSize, windowOptions.windowWidth, windowOptions.windowHeight)) {
      rr::Log::Error("--window: expected WxH, e.g. 450x800");
      return 2;
    }
    if (!resize.empty()) {
      // For "360x720@10", at is 7: the size is read from the seven characters before it and the
      // frame number from what follows.
      const auto at = resize.find('@');
      if (at == std::string::npos || !size(resize.substr(0, at), windowOptions.resizeWidth, windowOptions.resizeHeight) ||
          std::sscanf(resize.c_str() + at + 1, "%lld", &windowOptions.resizeAtFrame) != 1) {
        rr::Log::Error("--resize: expected WxH@N, e.g. 360x720@10");
        return 2;
      }
    }
    // The default window fits the scene's design resolution a whole number of times.
    if (const std::string values = sceneOptions.assetsPath + "/scenes/" + sceneName + ".json";
        std::filesystem::exists(values)) {
      // A scene without these values yields 0 for both units, the given fallback.
      const rr::SceneData data = rr::SceneData::Load(values);
      windowOptions.unitWidth = data.Int("PixelArtCamera", "width", 0);
      windowOptions.unitHeight = data.Int("PixelArtCamera", "height", 0);
    }
    windowOptions.frames = frames;
    windowOptions.screenshotPath = screenshot;
    if (!window.Open(app, &settings, windowOptions, render)) {
      rr::Log::Error("no window could be opened; --headless runs without one");
      return 1;
    }
    if (!mute) {
      // A device that does not open is no reason to stop: the rate stays at 48000 and the game
      // goes on.
      if (const int rate = sdlAudio.Open(48000); rate > 0) audioRate = rate;
    }
  }
#else
  const int audioRate = 48000;
  if (!headless) rr::Log::Warning("no window support in this build; running headless");
  // Both flags change together: the local one steers the rest of main, the one in app is what the
  // scene sees.
  headless = app.headless = true;
#endif
  // Headless runs draw only when asked to: screenshots and recordings need pictures.
  const bool drawHeadless = headless && (!screenshot.empty() || recording);
  // Tells the scene whether anything will be shown at all, which is different from headless: a
  // headless run with --screenshot is drawn.
  app.drawn = !headless || drawHeadless;
#ifdef RR_HAVE_OFFSCREEN
  rr::OffscreenPlatform offscreen;
  if (drawHeadless) {
    int w = 540, h = 960;
    if (!windowSize.empty() && !size(windowSize, w, h)) {
      rr::Log::Error("--window: expected WxH, e.g. 540x960");
      return 2;
    }
    if (!offscreen.Open(app, w, h, render)) {
      rr::Log::Error(!screenshot.empty() ? "--screenshot: nothing can be drawn without a display here"
                                         : "--record: nothing can be drawn without a display here");
      return 1;
    }
  }
#else
  if (drawHeadless) {
    rr::Log::Error("this build cannot draw without a window (no EGL): --screenshot and --record need one");
    return 2;
  }
#endif
  rr::HttpClient http;
  rr::Mixer mixer(audioRate);
  // The mixer itself is turned down as well, since a headless run has no device that could simply
  // stay closed.
  if (mute) mixer.SetFloat("volume", rr::Mixer::kSilenceDb);
  rr::PhysicsSystem physics;
  rr::Trace trace;
  // Opened before play, so a path that cannot be written ends the program at once and not after a
  // long run.
  if (!traceFile.empty() && !trace.Open(traceFile)) {
    rr::Log::Error(rr::Str("--trace: cannot write ", traceFile));
    return 2;
  }

  // Holds bare pointers and owns nothing. All the objects it names are declared above the scene,
  // so they are destroyed after it.
  rr::Services services;
  services.app = &app;
  services.input = &input;
  services.settings = &settings;
  services.http = &http;
  services.mixer = &mixer;
  services.physics = &physics;
  services.trace = traceFile.empty() ? nullptr : &trace;
  services.render = &render;
  rr::Scene scene(services);
  // Physics is both a service that scene code can reach and a system the scene runs; the two are
  // registered separately.
  scene.AddSystem(&physics);
  // Every input by step: with the seed, the run that posts it can be replayed.
  rr::InputRecorder inputRecorder;
  // The recorder reads the step number through this pointer whenever it needs it, so no one has to
  // tell it that a frame passed.
  inputRecorder.frameCount = &scene.time.frameCount;
  input.recorder = &inputRecorder;

  rr::InputScript script;
  bool haveScript = false;
  if (!inputFile.empty()) {
    std::string error;
    auto loaded = rr::InputScript::Load(inputFile, error);
    if (!loaded) {
      rr::Log::Error(rr::Str("--input: ", error));
      return 2;
    }
    script = std::move(*loaded);
    haveScript = true;
    // As when the window loses focus: the run pauses, and the record says so.
    script.onApplicationPause = [&scene, &inputRecorder](bool paused) {
      inputRecorder.ApplicationPause(paused);
      scene.SendApplicationPause(paused);
    };
    // A replay sees the screen the run was played on: touches land where they
    // did and the view shows as much of the world.
    // (Headless without pictures only: a window or a picture keeps its own size.)
    if (headless && !drawHeadless) {
      script.onScreen = [&app, &scene](glm::ivec2 size) {
        app.screenWidth = size.x;
        app.screenHeight = size.y;
        // The scene may have no main camera, in which case only the app's size changes.
        if (rr::Camera* cam = scene.mainCamera) {
          cam->pixelWidth = size.x;
          cam->pixelHeight = size.y;
        }
      };
      // Applied before BuildScene, so the scene is built at the size the recorded run began with.
      // Later changes arrive through onScreen.
      if (std::optional<glm::ivec2> start = script.StartScreen()) {
        app.screenWidth = start->x;
        app.screenHeight = start->y;
      }
    }
  }

  if (!rr::BuildScene(sceneName, scene, sceneOptions)) return 2;
  // A mode entry on the title switches scenes; an unknown name is logged and gives the main game.
  app.loadScene = [&sceneOptions](rr::Scene& s, const std::string& name) {
    rr::Log::Info(rr::Str("scene ", name));
    // The main scene is built only when the first call returns false.
    return rr::BuildScene(name, s, sceneOptions) || rr::BuildScene("main", s, sceneOptions);
  };

  rr::ScreenRecorder* recorder = nullptr;
  if (recording) {
    if (!scene.mainCamera) {
      rr::Log::Error(rr::Str("--record: the scene ", sceneName, " has no main camera"));
      return 2;
    }
    // Last on the camera's object: it records after the pixel-art upscale.
    recorder = scene.mainCamera->gameObject().AddComponent<rr::ScreenRecorder>();
    recorder->maxFrames = recordFrames;
    recorder->frameRate = recordFps;
  }

  // Waits for the recording to reach the disk; false (logged) when some of it did not.
  auto recordingOk = [&recorder] {
    if (!recorder) return true;
    recorder->Join();
    if (recorder->savingFrameNumber == recorder->frameNumber) return true;
    rr::Log::Error(rr::Str("--record: ", recorder->savingFrameNumber.load(), " of ", recorder->frameNumber,
                           " frames reached the disk"));
    return false;
  };

  // The run's inputs, for --input to replay; false (logged) when they cannot be written.
  auto saveInputs = [&inputOut, &inputRecorder] {
    if (inputOut.empty()) return true;
    std::ofstream out(inputOut, std::ios::binary);
    out << inputRecorder.text();
    if (out.flush()) return true;
    rr::Log::Error(rr::Str("--input-out: cannot write ", inputOut));
    return false;
  };

  // False (logged) when the trace lost lines, as on a full disk.
  auto traceOk = [&trace, &traceFile] {
    if (traceFile.empty() || trace.Close()) return true;
    rr::Log::Error(rr::Str("--trace: cannot write ", traceFile));
    return false;
  };

  rr::WavWriter wav;
  // The file takes the mixer's own rate, so the sound plays back at the right speed.
  if (!audioOut.empty() && !wav.Open(audioOut, mixer.SampleRate())) {
    rr::Log::Error(rr::Str("--audio-out: cannot write ", audioOut));
    return 2;
  }
  // Without --audio-out the writer is null and the mixed sound goes nowhere.
  rr::HeadlessAudio audio(mixer, audioOut.empty() ? nullptr : &wav);

  // Filled in for window runs too: the window below copies its hooks, script and statistics from
  // here.
  rr::HeadlessPlatform platform;
  if (haveScript) platform.script = &script;
  rr::FrameStats frameStats;
  if (printStats) platform.stats = &frameStats;
  rr::Bot botPlayer;
  rr::ClimberBot climberBot;  // plays the 3D climber's scene; idle in the others
  // The screen size is recorded first, and the bots think last, so that they see what Poll has
  // brought in and their input is in place for the coming frame.
  platform.beforeFrame = [&](rr::Scene& s) {
    inputRecorder.Screen(app.screenWidth, app.screenHeight);
    http.Poll();
    if (bot) {
      botPlayer.Think(s, input);
      climberBot.Think(s, input);
    }
  };
  platform.afterFrame = [&](rr::Scene& s) {
    // Uses unscaled time, so a change of the game's time scale does not stretch or shorten the
    // sound.
    audio.Pump(s.time.unscaledDeltaTime);
    // Without a frame count a headless recording ends the run once it is on disk.
    if (recorder && frames < 0 && !recorder->enabled() && recorder->finished()) app.Quit();
  };
#ifdef RR_HAVE_OFFSCREEN
  if (drawHeadless) {
    offscreen.SetFont(&render.SharedAtlas(app.assetsPath + "/sprites").font);
    offscreen.Attach(scene);
    // Set only when pictures are wanted; other headless runs have no render hook.
    platform.render = [&](rr::Scene& s) { offscreen.Render(s); };
  }
#endif
#ifdef RR_HAVE_WINDOW
  if (!headless) {
    window.SetFont(&render.SharedAtlas(app.assetsPath + "/sprites").font);
    // afterFrame is not copied, because it feeds the headless audio; here the device is started on
    // the mixer instead.
    window.beforeFrame = platform.beforeFrame;
    window.script = platform.script;
    window.stats = platform.stats;
    sdlAudio.Start(&mixer);
    // Starts true so that a run without --screenshot counts as a success.
    bool shotOk = true;
    window.Run(scene, input, windowOptions, &shotOk);
    if (printStats) frameStats.Print(stdout);
    sdlAudio.Close();  // before the mixer goes
    settings.Save();
    // Each result gets its own variable. Joined directly with &&, the first failure would skip the
    // calls after it and their files would not be written.
    const bool recorded = recordingOk();
    const bool saved = saveInputs();
    const bool traced = traceOk();
    return shotOk && recorded && saved && traced ? 0 : 3;
  }
#endif
  rr::HeadlessOptions options;
  // Each headless frame gets this fixed time, whatever the computer's speed, which keeps runs
  // repeatable.
  options.deltaTime = dt;
  options.frames = frames;
  platform.Run(scene, input, options);
  if (printStats) frameStats.Print(stdout);
  bool ok = true;
  // The sound counts as written only when the file also closes without an error.
  if (!audioOut.empty() && !wav.Close()) {
    rr::Log::Error(rr::Str("--audio-out: ", wav.Error()));
    ok = false;
  }
  settings.Save();
#ifdef RR_HAVE_OFFSCREEN
  if (!screenshot.empty()) ok = offscreen.Screenshot(screenshot);
#endif
  // These three run whatever ok already is, so one failed output does not cost the others.
  if (!recordingOk()) ok = false;
  if (!saveInputs()) ok = false;
  if (!traceOk()) ok = false;
  return ok ? 0 : 3;
}
