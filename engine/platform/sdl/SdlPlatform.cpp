/*
 * Runs the game in an SDL window. Open sets up video, optional gamepads, the window with its GL
 * context and the GL device, in that order, and Run then drives the loop. A pass of the loop polls
 * events into Input, asks the step clock how many fixed steps are due, runs them through the
 * scene, draws the last one and swaps, then sleeps until the next frame is due. Impl holds what
 * these stages share, and RenderStep is the drawing callback handed to the scene.
 */
#include "engine/platform/sdl/SdlPlatform.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <SDL.h>

#include "engine/core/FrameStats.h"
#include "engine/core/Log.h"
#include "engine/core/StepClock.h"
#include "engine/input/FingerIds.h"
#include "engine/input/InputRecorder.h"
#include "engine/input/InputScript.h"
#include "engine/platform/sdl/SdlGamepads.h"
#include "engine/render/Camera.h"
#include "engine/render/FrameStatsOverlay.h"
#include "engine/render/GlDevice.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderContext.h"
#include "engine/render/Texture.h"
#include "engine/storage/Settings.h"
#include "engine/ui/EventSystem.h"

namespace rr {
namespace {

constexpr int kDefaultWidth = 450;
constexpr int kDefaultHeight = 800;

// Keys without a mapping become Key::Other, so the game still sees that something was pressed.
Key MapKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_a: return Key::A;
    case SDLK_d: return Key::D;
    case SDLK_w: return Key::W;
    case SDLK_s: return Key::S;
    case SDLK_SPACE: return Key::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return Key::Escape;  // a phone's back button
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_F11: return Key::F11;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    default: break;
  }
  static constexpr Key kLetters[26] = {Key::A, Key::B, Key::C, Key::D, Key::E, Key::F, Key::G, Key::H, Key::I,
                                       Key::J, Key::K, Key::L, Key::M, Key::N, Key::O, Key::P, Key::Q, Key::R,
                                       Key::S, Key::T, Key::U, Key::V, Key::W, Key::X, Key::Y, Key::Z};
  // SDL's letter keycodes are consecutive: SDLK_c is 2 past SDLK_a and picks Key::C from the
  // table. The digits use no table, so the Key values from Num0 on must be consecutive too.
  if (k >= SDLK_a && k <= SDLK_z) return kLetters[k - SDLK_a];
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
  return Key::Other;
}

// Rejects sizes too small or too large to use. The options' default of 0 × 0 fails here as well,
// which is how Open moves on to the stored size and then to the default.
bool SaneSize(int w, int h) { return w >= 90 && h >= 90 && w <= 16384 && h <= 16384; }

}  // namespace

// State shared by Open, the event handling and the frame loop. The window and context are raw SDL
// handles, released by SdlPlatform's destructor; app and settings are borrowed and must outlive
// their use here.
struct SdlPlatform::Impl {
  SDL_Window* window = nullptr;
  std::unique_ptr<SdlGamepads> gamepads;  // null without the game-controller subsystem
  SDL_GLContext context = nullptr;
  GlDevice device;
  Application* app = nullptr;
  Settings* settings = nullptr;
  bool vsync = false;
  bool fullscreen = false;
  // True between a left press and its release. Motion and release events are ignored without it,
  // so a drag cut off by losing focus does not go on afterwards.
  bool mouseDown = false;
  bool textInput = false;
  FingerIds<SDL_FingerID> fingers;
  FrameStatsOverlay statsOverlay;

  glm::ivec2 Drawable() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    return {w, h};
  }
  glm::ivec2 WindowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return {w, h};
  }
  // Window points to drawable pixels, origin bottom-left.
  glm::vec2 ToPixels(int x, int y) const {
    // The two sizes differ on high-density displays. With a 450 × 800 window on 900 × 1600 pixels,
    // a click at (10, 20) becomes (20, 1560): both axes double, and y is counted from the bottom.
    // A zero window size falls back to a scale of 1 instead of dividing by zero.
    const glm::ivec2 d = Drawable(), w = WindowSize();
    const float sx = w.x > 0 ? static_cast<float>(d.x) / static_cast<float>(w.x) : 1.0f;
    const float sy = w.y > 0 ? static_cast<float>(d.y) / static_cast<float>(w.y) : 1.0f;
    // Whole pixels: finer than anyone aims, and a run's record keeps a move to a few bytes.
    return glm::round(glm::vec2(static_cast<float>(x) * sx, static_cast<float>(w.y - y) * sy));
  }

  // Gives the application, the device and the main camera the same drawable size. It runs again
  // before every drawn frame, so a camera that became the main one since the last resize gets its
  // size too.
  void UpdateSizes(Scene& scene) {
    const glm::ivec2 d = Drawable();
    app->screenWidth = d.x;
    app->screenHeight = d.y;
    device.SetScreenSize(d.x, d.y);
    if (Camera* cam = scene.mainCamera) {
      cam->pixelWidth = d.x;
      cam->pixelHeight = d.y;
    }
  }

  // Calls SDL only when the wish changes, as starting or stopping text input can raise or hide an
  // on-screen keyboard. Without an event system nothing wants text.
  void FollowTextInput() {
    const bool want = EventSystem::current && EventSystem::current->wantsTextInput;
    if (want == textInput) return;
    textInput = want;
    if (want) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
    }
  }

  void ToggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

  // Returns false when the window was closed.
  bool Poll(Scene& scene, Input& input) {
    SDL_Event e;
    bool open = true;
    while (SDL_PollEvent(&e)) {
      // Gamepads see the event first; what they take never reaches the switch below.
      if (gamepads && gamepads->Handle(e, input)) continue;
      switch (e.type) {
        case SDL_QUIT: open = false; break;
        case SDL_WINDOWEVENT:
          switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST:
              // Releases that happen while another window has the focus may not be reported here,
              // so everything held is let go now. Mouse and finger state is cleared with it, to
              // match.
              input.ReleaseAll();
              mouseDown = false;
              fingers.Clear();
              if (input.recorder) input.recorder->ApplicationPause(true);
              scene.SendApplicationPause(true);
              break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
              if (input.recorder) input.recorder->ApplicationPause(false);
              scene.SendApplicationPause(false);
              break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              UpdateSizes(scene);
              break;
            default: break;
          }
          break;
        case SDL_KEYDOWN: {
          // Auto-repeat is dropped: holding a key counts as one press.
          if (e.key.repeat) break;
          const SDL_Keycode k = e.key.keysym.sym;
          if (k == SDLK_F3) {  // the window's, not the game's
            statsOverlay.visible = !statsOverlay.visible;
            break;
          }
          if (k == SDLK_F11 || ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && (e.key.keysym.mod & KMOD_ALT))) {
            ToggleFullscreen();
            // F11 carries on to the game as a key press after the toggle.
            if (k != SDLK_F11) break;  // Alt+Enter is the window's, not the game's
          }
          input.KeyDown(MapKey(k));
          break;
        }
        case SDL_KEYUP:
          if (e.key.keysym.sym != SDLK_F3) input.KeyUp(MapKey(e.key.keysym.sym));
          break;
        case SDL_TEXTINPUT: input.TypeText(e.text.text); break;
        case SDL_MOUSEBUTTONDOWN:
          // SDL also makes mouse events out of touches. Skipping those keeps a finger from
          // counting twice, as the finger events below already report it.
          if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
          mouseDown = true;
          input.TouchDown(0, ToPixels(e.button.x, e.button.y));
          break;
        case SDL_MOUSEMOTION:
          if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown) break;
          input.TouchMove(0, ToPixels(e.motion.x, e.motion.y));
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown) break;
          mouseDown = false;
          input.TouchUp(0, ToPixels(e.button.x, e.button.y));
          break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          const glm::ivec2 d = Drawable();
          // SDL gives finger positions as fractions of the window with y downwards. On 900 × 1600
          // pixels, (0.5, 0.25) becomes (450, 1200).
          const glm::vec2 p = glm::round(
              glm::vec2(e.tfinger.x * static_cast<float>(d.x), (1.0f - e.tfinger.y) * static_cast<float>(d.y)));
          const int id = fingers.Number(e.tfinger.fingerId, e.type == SDL_FINGERDOWN, mouseDown);
          // A negative number means this finger is not followed, so its event is dropped.
          if (id < 0) break;
          if (e.type == SDL_FINGERDOWN) {
            input.TouchDown(id, p);
          } else if (e.type == SDL_FINGERMOTION) {
            input.TouchMove(id, p);
          } else {
            input.TouchUp(id, p);
            // Given back after TouchUp, which still needs the number.
            fingers.Release(e.tfinger.fingerId);
          }
          break;
        }
        default: break;
      }
    }
    return open;
  }
};

SdlPlatform::SdlPlatform() : impl_(std::make_unique<Impl>()) {}

// Order matters: the device shuts down while its context still exists, the context goes before the
// window, and the pads are closed before their subsystem quits.
SdlPlatform::~SdlPlatform() {
  Impl& d = *impl_;
  if (d.context) {
    d.device.Shutdown();
    SDL_GL_DeleteContext(d.context);
  }
  if (d.window) SDL_DestroyWindow(d.window);
  if (d.gamepads) {
    d.gamepads.reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

GlDevice& SdlPlatform::device() { return impl_->device; }
void SdlPlatform::SetFont(const Font* font) { impl_->device.SetFont(font); }

bool SdlPlatform::Open(Application& app, Settings* settings, const SdlOptions& o, RenderContext& render) {
  Impl& d = *impl_;
  d.app = &app;
  d.settings = settings;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Log::Error(Str("no display: ", SDL_GetError()));
    return false;
  }
  // Keyboard and touch do without gamepads.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
    impl_->gamepads = std::make_unique<SdlGamepads>();
    impl_->gamepads->OpenAll();
  } else {
    Log::Warning(Str("no gamepads: ", SDL_GetError()));
  }
  int w = o.windowWidth, h = o.windowHeight;
  // The stored size counts only when the options give no usable one. It is checked again below, so
  // a damaged setting ends in the default.
  if (!SaneSize(w, h) && settings && settings->HasKey("windowWidth")) {
    w = settings->GetInt("windowWidth");
    h = settings->GetInt("windowHeight");
  }
  SDL_Rect usable;
  if (!SaneSize(w, h)) {
    w = kDefaultWidth;
    h = kDefaultHeight;
    if (o.unitWidth > 0 && o.unitHeight > 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      // A 180 × 320 unit on a usable area of 1920 × 1040 fits 10 times across but 3 times down, so
      // k is 3 and the window 540 × 960. On a display smaller than one unit k stays 1.
      const int k = std::max(1, std::min(usable.w / o.unitWidth, usable.h / o.unitHeight));
      w = k * o.unitWidth;
      h = k * o.unitHeight;
    }
  }
  // A stored size from a bigger monitor shrinks to fit, keeping its shape.
  if (o.windowWidth == 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0 && (w > usable.w || h > usable.h)) {
    // The tighter side decides: 1000 × 2000 on a usable 1600 × 1000 gives s = 0.5 and a window of
    // 500 × 1000. The floor of 90 matches SaneSize and can bend the shape of a very narrow window.
    const float s = std::min(static_cast<float>(usable.w) / static_cast<float>(w),
                             static_cast<float>(usable.h) / static_cast<float>(h));
    w = std::max(90, static_cast<int>(static_cast<float>(w) * s));
    h = std::max(90, static_cast<int>(static_cast<float>(h) * s));
  }

  bool gles = false;
  const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (o.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  // First a desktop core 3.3 context, then ES 3.0. SDL reads these attributes when it creates the
  // window, so the second try needs a new window and not just another context.
  for (int attempt = 0; attempt < 2 && !d.context; ++attempt) {
    gles = attempt == 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if (d.window) SDL_DestroyWindow(d.window);
    d.window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!d.window) {
      Log::Error(Str("cannot open a window: ", SDL_GetError()));
      return false;
    }
    d.context = SDL_GL_CreateContext(d.window);
  }
  if (!d.context) {
    Log::Error(Str("no OpenGL 3.3 or ES 3.0 context: ", SDL_GetError()));
    return false;
  }
  SDL_GL_MakeCurrent(d.window, d.context);
  // Zero means SDL accepted the swap interval. The flag feeds the log line below; the loop paces
  // itself by the clock either way.
  d.vsync = SDL_GL_SetSwapInterval(1) == 0;
  d.fullscreen = o.fullscreen;
  if (!d.device.Init(gles, render)) return false;
  d.statsOverlay.SetRenderContext(&render);
  // Off until a name field asks: phones show their keyboard only then.
  SDL_StopTextInput();
  d.textInput = false;
  const glm::ivec2 px = d.Drawable();
  app.screenWidth = px.x;
  app.screenHeight = px.y;
  d.device.SetScreenSize(px.x, px.y);
  Log::Info(Str("window ", w, "x", h, " (", px.x, "x", px.y, " pixels), ", gles ? "OpenGL ES " : "OpenGL ",
                reinterpret_cast<const char*>(glGetString(GL_VERSION)), d.vsync ? ", vsync" : ", no vsync"));
  return true;
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// The render phase of one frame, inside the scene's frame order.
struct RenderStep {
  // All borrowed from the loop in Run, and valid just for the step that is running.
  SdlPlatform::Impl* d;
  Scene* scene;
  const SdlOptions* o;
  bool* ok;
  bool lastFrame;
  double seconds = 0;  // render submission, the screenshot's read-back left out
  void Run();
};

}  // namespace

// Called from within Scene::RunFrame. The time it spends is collected in `seconds`, so that the
// caller can take it out of the frame's total and report update and render apart.
void RenderStep::Run() {
  Clock::time_point t0 = Clock::now();
  d->UpdateSizes(*scene);
  d->device.BeginFrame();
  Graphics::RenderFrame(*scene);
  if (d->statsOverlay.visible) d->device.DrawScreenCanvas(d->statsOverlay.Layout(d->Drawable()));
  if (lastFrame && !o->screenshotPath.empty()) {
    // Banks the drawing time so far; t0 starts afresh after the file is written, which keeps the
    // read-back and PNG work out of the figure.
    seconds += Seconds(t0, Clock::now());
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    // Must come before the loop swaps and clears the screen, while the finished frame is still
    // there to read.
    if (d->device.ReadPixels(nullptr, px, w, h) && WritePng(o->screenshotPath, w, h, px)) {
      Log::Info(Str("screenshot ", o->screenshotPath, " (", w, "x", h, ")"));
    } else {
      Log::Error(Str("--screenshot: cannot write ", o->screenshotPath));
      if (ok) *ok = false;
    }
    t0 = Clock::now();
  }
  if (RenderContext* render = scene->services.render) render->CollectUnused();
  seconds += Seconds(t0, Clock::now());
}

// `n` counts simulation steps, not pictures shown: a pass of the loop may add several or none. The
// limit in o.frames is in steps as well, so a run of a given length simulates the same amount of
// time on any machine.
long long SdlPlatform::Run(Scene& scene, Input& input, const SdlOptions& o, bool* ok) {
  Impl& d = *impl_;
  if (ok) *ok = true;
  Application* app = scene.services.app;
  long long n = 0;
  d.UpdateSizes(scene);
  Clock::time_point last = Clock::now();
  Clock::time_point due = last;  // when the next frame should start
  bool first = true;
  // The world moves in fixed steps whatever the display's rate: several steps in
  // one shown frame after a slow one, none in a frame that came early.
  StepClock clock(1.0 / 60.0, 4);
  if (o.statsOverlay) d.statsOverlay.visible = true;
  bool stepped = true;  // the last shown frame ran a step: its input transitions are spent
  bool resized = false;
  while (o.frames < 0 || n < o.frames) {
    if (app && app->quitRequested) break;
    // The target rate sets how often the loop comes round. The length of a step is fixed by the
    // clock above, so a lower rate means more steps per picture, not a slower game.
    const int fps = app && app->targetFrameRate > 0 ? app->targetFrameRate : 60;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const Clock::time_point frameStart = Clock::now();

    // Key presses in a frame that runs no step wait for the next step.
    if (stepped) input.BeginFrame();
    // Closing the window ends the loop before another step runs.
    if (!d.Poll(scene, input)) break;
    // A slow frame runs several steps at once and may pass the asked-for one.
    if (!resized && o.resizeAtFrame >= 0 && n >= o.resizeAtFrame && o.resizeWidth > 0 && o.resizeHeight > 0) {
      resized = true;
      SDL_SetWindowSize(d.window, o.resizeWidth, o.resizeHeight);
      d.UpdateSizes(scene);
    }

    // The first pass runs exactly one step, so a picture appears at once and the clock does not
    // start on a nearly empty interval.
    int steps = first ? 1 : clock.Advance(std::chrono::duration<double>(frameStart - last).count());
    first = false;
    last = frameStart;
    // Never runs past the asked-for count: with 8 of 10 frames done and 4 steps due, 2 are run.
    if (o.frames >= 0) steps = static_cast<int>(std::min<long long>(steps, o.frames - n));
    double update = 0, render = 0;
    for (int i = 0; i < steps; ++i) {
      if (i > 0) input.BeginFrame();  // a press belongs to the first step only
      // Scripted input goes in after the window's events and before the step that reads it, under
      // the number following the scene's current frame count.
      if (script) script->Apply(scene.time.frameCount + 1, input);
      if (beforeFrame) beforeFrame(scene);
      const bool shown = i + 1 == steps;  // only the latest state is drawn
      // Steps were capped to the frames left, so the last frame is also the last step of its pass.
      // It is therefore drawn, and the screenshot taken.
      const bool lastFrame = o.frames >= 0 && n + 1 == o.frames;
      RenderStep step{&d, &scene, &o, ok, lastFrame};
      RenderStep* sp = &step;  // one pointer: fits std::function's inline buffer, no allocation
      const Clock::time_point t0 = Clock::now();
      if (shown) {
        scene.RunFrame(static_cast<float>(clock.step), [sp] { sp->Run(); });
      } else {
        scene.RunFrame(static_cast<float>(clock.step));
      }
      // RunFrame includes the drawing, so that part is taken off: 6 ms in all with 2 ms of
      // rendering counts as 4 ms of update. Steps that are not shown leave `seconds` at 0.
      update += Seconds(t0, Clock::now()) - step.seconds;
      render += step.seconds;
      ++n;
    }
    stepped = steps > 0;
    // A pass without a step drew nothing, so the picture on display stays and no figures are
    // added.
    if (stepped) {
      const Clock::time_point t0 = Clock::now();
      SDL_GL_SwapWindow(d.window);
      d.device.ClearScreen();
      const double swap = Seconds(t0, Clock::now());
      if (stats) stats->Add(update, render, swap);
      d.statsOverlay.Add(update, render, swap);
    }
    d.FollowTextInput();
    // With working vsync the swap already waited; otherwise sleep out the frame.
    // Frames keep a cadence: each is due a period after the last was due, not
    // after it started, so the sleeps' overshoot never adds up to a frame that
    // must run two steps. Far behind (a stall, a slower display) counts from now.
    due += period;
    const Clock::time_point now = Clock::now();
    // At 60 frames a second, being 10 ms late keeps the old schedule, so the next pass sleeps less
    // and catches up. Being 20 ms late is more than a period, and the schedule restarts here
    // instead of rushing through the missed frames.
    if (due + period < now) due = now;
    if (now < due) std::this_thread::sleep_until(due);
  }
  // Remembered before the game's quit handler saves the settings.
  if (d.settings && !d.fullscreen) {
    const glm::ivec2 w = d.WindowSize();
    d.settings->SetInt("windowWidth", w.x);
    d.settings->SetInt("windowHeight", w.y);
  }
  scene.SendApplicationQuit();
  return n;
}

}  // namespace rr
