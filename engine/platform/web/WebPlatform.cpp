#include "engine/platform/web/WebPlatform.h"

#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/StepClock.h"
#include "engine/input/FingerIds.h"
#include "engine/input/InputRecorder.h"
#include "engine/render/Camera.h"
#include "engine/render/GlApi.h"
#include "engine/render/GlDevice.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderTexture.h"
#include "engine/storage/Settings.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace rr {
namespace {

// The browser sends events between frames; they are applied at the start of
// the next one, after Input::BeginFrame, as the desktop polls its queue.
struct PageEvent {
  enum Kind { KeyDown, KeyUp, TouchDown, TouchMove, TouchUp, Text, Blur, Focus, Hidden, Shown } kind;
  Key key = Key::Other;
  int finger = 0;
  glm::vec2 css{0};  // CSS pixels from the canvas's top-left
  std::string text;
};

Key MapKey(std::string_view key, std::string_view code) {
  if (key == "ArrowLeft") return Key::Left;
  if (key == "ArrowRight") return Key::Right;
  if (key == "ArrowUp") return Key::Up;
  if (key == "ArrowDown") return Key::Down;
  if (code == "KeyA") return Key::A;
  if (code == "KeyD") return Key::D;
  if (code == "KeyW") return Key::W;
  if (code == "KeyS") return Key::S;
  if (key == " " || code == "Space") return Key::Space;
  if (key == "Enter") return Key::Enter;
  if (key == "Escape" || key == "GoBack") return Key::Escape;
  if (key == "Tab") return Key::Tab;
  if (key == "Backspace") return Key::Backspace;
  if (key == "Delete") return Key::Delete;
  if (key == "Home") return Key::Home;
  if (key == "End") return Key::End;
  if (key == "PageUp") return Key::PageUp;
  if (key == "PageDown") return Key::PageDown;
  return Key::Other;
}

// Keys whose typing belongs to the name field while it is edited.
bool Printable(Key k) { return k == Key::A || k == Key::D || k == Key::W || k == Key::S || k == Key::Space; }

}  // namespace

struct WebPlatform::Impl {
  std::string canvas;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  GlDevice device;
  Application* app = nullptr;
  Settings* settings = nullptr;
  Scene* scene = nullptr;
  Input* input = nullptr;
  WebPlatform* owner = nullptr;
  std::vector<PageEvent> events;
  FingerIds<long> fingers;  // the page's touch identifiers
  bool mouseDown = false;
  bool textInput = false;
  bool hidden = false;
  double lastMs = 0;
  // The world moves in fixed steps whatever the display's rate (as in a window).
  StepClock clock{1.0 / 60.0, 4};
  glm::vec2 cssSize{1};
  glm::ivec2 pixels{0};
  // What the stored settings file looked like at the last copy to IndexedDB.
  ino_t storedInode = 0;
  time_t storedTime = 0;
  off_t storedSize = -1;

  // The canvas's backing store follows its CSS size at the device's pixel
  // ratio, in whole pixels, so the game's upscale lands on real pixels.
  void UpdateSizes() {
    double w = 0, h = 0;
    emscripten_get_element_css_size(canvas.c_str(), &w, &h);
    const double ratio = emscripten_get_device_pixel_ratio();
    cssSize = {static_cast<float>(std::max(1.0, w)), static_cast<float>(std::max(1.0, h))};
    const glm::ivec2 want{std::max(1, static_cast<int>(std::lround(w * ratio))),
                          std::max(1, static_cast<int>(std::lround(h * ratio)))};
    if (want != pixels) {
      emscripten_set_canvas_element_size(canvas.c_str(), want.x, want.y);
      pixels = want;
    }
    app->screenWidth = pixels.x;
    app->screenHeight = pixels.y;
    device.SetScreenSize(pixels.x, pixels.y);
    if (Camera* cam = scene ? scene->mainCamera : nullptr) {
      cam->pixelWidth = pixels.x;
      cam->pixelHeight = pixels.y;
    }
  }

  // CSS pixels from the canvas's top-left to drawable pixels from its bottom-left.
  glm::vec2 ToPixels(glm::vec2 css) const {
    // Whole pixels: finer than anyone aims, and a run's record keeps a move to a few bytes.
    return glm::round(glm::vec2(css.x * static_cast<float>(pixels.x) / cssSize.x,
                                (cssSize.y - css.y) * static_cast<float>(pixels.y) / cssSize.y));
  }

  void Apply(const PageEvent& e) {
    switch (e.kind) {
      case PageEvent::KeyDown: input->KeyDown(e.key); break;
      case PageEvent::KeyUp: input->KeyUp(e.key); break;
      case PageEvent::TouchDown: input->TouchDown(e.finger, ToPixels(e.css)); break;
      case PageEvent::TouchMove: input->TouchMove(e.finger, ToPixels(e.css)); break;
      case PageEvent::TouchUp: input->TouchUp(e.finger, ToPixels(e.css)); break;
      case PageEvent::Text: input->TypeText(e.text); break;
      case PageEvent::Blur:
      case PageEvent::Hidden:
        input->ReleaseAll();
        mouseDown = false;
        fingers.Clear();
        if (input->recorder) input->recorder->ApplicationPause(true);
        scene->SendApplicationPause(true);
        StoreSettings();
        break;
      case PageEvent::Focus:
      case PageEvent::Shown:
        if (input->recorder) input->recorder->ApplicationPause(false);
        scene->SendApplicationPause(false);
        break;
    }
  }

  // Copies the stored settings to IndexedDB when the game has saved them.
  void StoreSettings() {
    if (!settings) return;
    struct stat st {};
    if (stat(settings->FilePath().c_str(), &st) != 0) return;
    if (st.st_ino == storedInode && st.st_mtime == storedTime && st.st_size == storedSize) return;
    storedInode = st.st_ino;
    storedTime = st.st_mtime;
    storedSize = st.st_size;
    EM_ASM({
      if (typeof IDBFS === 'undefined' || !Module.rrStoreMounted) return;
      FS.syncfs(false, function(err) {
        if (err) console.warn('rungrush: settings not stored: ' + err);
      });
    });
  }

  void FollowTextInput() {
    const bool want = EventSystem::current && EventSystem::current->wantsTextInput;
    if (want == textInput) return;
    textInput = want;
    if (want) {
      EM_ASM({ var f = document.getElementById('rr-text'); if (f) { f.value = ''; f.focus(); } });
    } else {
      EM_ASM({ var f = document.getElementById('rr-text'); if (f) f.blur(); });
    }
  }

  void Frame();
};

namespace {

WebPlatform::Impl* page = nullptr;  // the one platform the page's callbacks reach

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
  auto* d = static_cast<WebPlatform::Impl*>(user);
  const Key k = MapKey(e->key, e->code);
  if (k == Key::Other) return EM_FALSE;  // the browser's own keys (reload, zoom, F11) stay its own
  if (type == EMSCRIPTEN_EVENT_KEYDOWN && !e->repeat) d->events.push_back({PageEvent::KeyDown, k, 0, {}, {}});
  if (type == EMSCRIPTEN_EVENT_KEYUP) d->events.push_back({PageEvent::KeyUp, k, 0, {}, {}});
  // While the name is typed, letters and spaces must reach the text field.
  return d->textInput && Printable(k) ? EM_FALSE : EM_TRUE;
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* user) {
  auto* d = static_cast<WebPlatform::Impl*>(user);
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    const glm::vec2 css{static_cast<float>(t.targetX), static_cast<float>(t.targetY)};
    const int id = d->fingers.Number(t.identifier, type == EMSCRIPTEN_EVENT_TOUCHSTART, d->mouseDown);
    if (id < 0) continue;
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
      d->events.push_back({PageEvent::TouchDown, Key::Other, id, css, {}});
    } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
      d->events.push_back({PageEvent::TouchMove, Key::Other, id, css, {}});
    } else {
      d->events.push_back({PageEvent::TouchUp, Key::Other, id, css, {}});
      d->fingers.Release(t.identifier);
    }
  }
  return EM_TRUE;  // no scrolling, zooming or mouse events made up from touches
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* user) {
  auto* d = static_cast<WebPlatform::Impl*>(user);
  if (e->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) return EM_FALSE;
  // Registered on the window so that a drag may leave the canvas: positions
  // are taken from the canvas's own box.
  const double left = EM_ASM_DOUBLE({ return document.querySelector(UTF8ToString($0)).getBoundingClientRect().left; },
                                    d->canvas.c_str());
  const double top = EM_ASM_DOUBLE({ return document.querySelector(UTF8ToString($0)).getBoundingClientRect().top; },
                                   d->canvas.c_str());
  const glm::vec2 css{static_cast<float>(e->clientX - left), static_cast<float>(e->clientY - top)};
  const bool inside = css.x >= 0 && css.y >= 0 && css.x < d->cssSize.x && css.y < d->cssSize.y;
  if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
    if (!inside) return EM_FALSE;
    d->mouseDown = true;
    d->events.push_back({PageEvent::TouchDown, Key::Other, 0, css, {}});
    return EM_TRUE;
  }
  if (!d->mouseDown) return EM_FALSE;
  if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
    d->events.push_back({PageEvent::TouchMove, Key::Other, 0, css, {}});
  } else {
    d->mouseDown = false;
    d->events.push_back({PageEvent::TouchUp, Key::Other, 0, css, {}});
  }
  return EM_FALSE;
}

EM_BOOL OnFocus(int type, const EmscriptenFocusEvent*, void* user) {
  auto* d = static_cast<WebPlatform::Impl*>(user);
  d->events.push_back({type == EMSCRIPTEN_EVENT_BLUR ? PageEvent::Blur : PageEvent::Focus, Key::Other, 0, {}, {}});
  return EM_FALSE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
  auto* d = static_cast<WebPlatform::Impl*>(user);
  d->hidden = e->hidden;
  // A hidden page gets no frames: pause and store now, not at the next frame.
  if (e->hidden) {
    d->Apply({PageEvent::Hidden, Key::Other, 0, {}, {}});
  } else {
    d->events.push_back({PageEvent::Shown, Key::Other, 0, {}, {}});
    d->lastMs = 0;  // the time away is no frame time
  }
  return EM_FALSE;
}

void Tick(void* user) { static_cast<WebPlatform::Impl*>(user)->Frame(); }

// The topmost live selectable of that name, for the page's automation hooks.
GameObject* FindLive(GameObject& o, std::string_view name) {
  if (!o.activeInHierarchy()) return nullptr;
  if (o.name == name && o.GetComponent<Selectable>()) return &o;
  for (GameObject* c : o.children()) {
    if (GameObject* f = FindLive(*c, name)) return f;
  }
  return nullptr;
}

void CollectText(const GameObject& o, std::string& out) {
  if (!o.activeInHierarchy()) return;
  if (const Text* t = o.GetComponent<Text>(); t && !t->text.empty()) {
    out += t->text;
    out += '\n';
  }
  for (const GameObject* c : o.children()) CollectText(*c, out);
}

}  // namespace

void WebPlatform::Impl::Frame() {
  if (app->quitRequested) {
    emscripten_cancel_main_loop();
    scene->SendApplicationQuit();
    StoreSettings();
    return;
  }
  const double now = emscripten_get_now();
  // The first frame, and the first after the page was away, run one step: the
  // time away moves nothing.
  int steps = lastMs > 0 ? clock.Advance((now - lastMs) / 1000.0) : 1;
  lastMs = now;

  UpdateSizes();
  // Events wait through a frame that runs no step. A finger that went down or
  // up moves or changes again only in the next stepped frame: a slow frame may
  // hold a whole tap or swipe, and the game must see where it began, where it
  // went and that it ended, each in its own frame.
  if (steps > 0) {
    input->BeginFrame();
    std::vector<PageEvent> batch;
    batch.swap(events);
    std::vector<int> changed;
    std::size_t next = 0;
    for (; next < batch.size(); ++next) {
      const PageEvent& e = batch[next];
      const bool touch =
          e.kind == PageEvent::TouchDown || e.kind == PageEvent::TouchMove || e.kind == PageEvent::TouchUp;
      if (touch && std::find(changed.begin(), changed.end(), e.finger) != changed.end()) break;
      if (e.kind == PageEvent::TouchDown || e.kind == PageEvent::TouchUp) changed.push_back(e.finger);
      Apply(e);
    }
    events.insert(events.begin(), batch.begin() + static_cast<std::ptrdiff_t>(next), batch.end());
  }
  Impl* self = this;
  for (int i = 0; i < steps; ++i) {
    if (i > 0) input->BeginFrame();  // a press belongs to the first step only
    if (owner->beforeFrame) owner->beforeFrame(*scene);
    if (i + 1 < steps) {
      scene->RunFrame(static_cast<float>(clock.step));
      continue;
    }
    scene->RunFrame(static_cast<float>(clock.step), [self] {  // only the latest state is drawn
      self->device.BeginFrame();
      Graphics::RenderFrame(*self->scene);
      if (RenderContext* render = self->scene->services.render) render->CollectUnused();
    });
  }
  FollowTextInput();
  StoreSettings();
}

WebPlatform::WebPlatform() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

WebPlatform::~WebPlatform() {
  if (page == impl_.get()) page = nullptr;
  if (impl_->context) {
    impl_->device.Shutdown();
    emscripten_webgl_destroy_context(impl_->context);
  }
}

void WebPlatform::SetFont(const Font* font) { impl_->device.SetFont(font); }

std::string WebPlatform::PageOrigin() {
  char* text = reinterpret_cast<char*>(EM_ASM_INT({
    var s = (typeof location !== 'undefined' && location.origin && location.origin !== 'null') ? location.origin : '';
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  }));
  std::string origin = text ? text : "";
  free(text);
  return origin;
}

bool WebPlatform::Open(Application& app, Settings* settings, const WebOptions& o, RenderContext& render) {
  Impl& d = *impl_;
  d.app = &app;
  d.settings = settings;
  d.canvas = o.canvas;
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.majorVersion = 2;
  attrs.minorVersion = 0;
  attrs.alpha = EM_FALSE;
  attrs.antialias = EM_FALSE;
  attrs.depth = EM_TRUE;
  attrs.stencil = EM_FALSE;
  attrs.premultipliedAlpha = EM_FALSE;
  d.context = emscripten_webgl_create_context(d.canvas.c_str(), &attrs);
  if (d.context <= 0) {
    Log::Error("this browser has no WebGL 2");
    d.context = 0;
    return false;
  }
  emscripten_webgl_make_context_current(d.context);
  if (!d.device.Init(true, render)) return false;

  page = &d;
  const char* canvas = d.canvas.c_str();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_FALSE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_FALSE, OnKey);
  emscripten_set_touchstart_callback(canvas, &d, EM_FALSE, OnTouch);
  emscripten_set_touchmove_callback(canvas, &d, EM_FALSE, OnTouch);
  emscripten_set_touchend_callback(canvas, &d, EM_FALSE, OnTouch);
  emscripten_set_touchcancel_callback(canvas, &d, EM_FALSE, OnTouch);
  emscripten_set_mousedown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_FALSE, OnMouse);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_FALSE, OnMouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_FALSE, OnMouse);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_FALSE, OnFocus);
  emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_FALSE, OnFocus);
  emscripten_set_visibilitychange_callback(&d, EM_FALSE, OnVisibility);

  // The hidden field that brings up a phone's keyboard for the name. Inserted
  // text goes to the game; deletions arrive as Backspace keys, except from
  // keyboards that send no key codes, whose deletions are told here.
  EM_ASM({
    var f = document.getElementById('rr-text');
    if (!f) {
      f = document.createElement('input');
      f.id = 'rr-text';
      f.type = 'text';
      f.setAttribute('autocomplete', 'off');
      f.setAttribute('autocapitalize', 'characters');
      f.setAttribute('spellcheck', 'false');
      f.setAttribute('aria-hidden', 'true');
      f.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;border:0;padding:0;font-size:16px';
      document.body.appendChild(f);
    }
    f.addEventListener('input', function(e) {
      if (e.inputType && e.inputType.indexOf('delete') === 0) {
        Module.ccall('rr_web_backspace', null, [], []);
      } else if (e.data) {
        Module.ccall('rr_web_typed', null, ['string'], [e.data]);
      } else if (f.value) {
        Module.ccall('rr_web_typed', null, ['string'], [f.value]);
      }
      f.value = '';
    });
  });

  d.UpdateSizes();
  // Whatever is stored already counts as stored.
  struct stat st {};
  if (settings && stat(settings->FilePath().c_str(), &st) == 0) {
    d.storedInode = st.st_ino;
    d.storedTime = st.st_mtime;
    d.storedSize = st.st_size;
  }
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  Log::Info(Str("canvas ", d.cssSize.x, "x", d.cssSize.y, " (", d.pixels.x, "x", d.pixels.y, " pixels), ",
                version ? version : "WebGL 2"));
  return true;
}

void WebPlatform::Run(Scene& scene, Input& input) {
  Impl& d = *impl_;
  d.scene = &scene;
  d.input = &input;
  d.UpdateSizes();
  emscripten_set_main_loop_arg(Tick, &d, 0, EM_FALSE);
}

}  // namespace rr

// The page's side: text from the hidden field, and hooks for automation
// (a test finds buttons and reads the screen's text without pixels).
extern "C" {

EMSCRIPTEN_KEEPALIVE void rr_web_typed(const char* utf8) {
  if (rr::page && utf8) rr::page->events.push_back({rr::PageEvent::Text, rr::Key::Other, 0, {}, utf8});
}

EMSCRIPTEN_KEEPALIVE void rr_web_backspace() {
  if (!rr::page) return;
  rr::page->events.push_back({rr::PageEvent::KeyDown, rr::Key::Backspace, 0, {}, {}});
  rr::page->events.push_back({rr::PageEvent::KeyUp, rr::Key::Backspace, 0, {}, {}});
}

// Where the live button or field of that name is, in CSS pixels from the
// canvas's top-left, as "x y"; empty when it is not on screen.
EMSCRIPTEN_KEEPALIVE const char* rr_web_where(const char* name) {
  static std::string answer;
  answer.clear();
  rr::WebPlatform::Impl* d = rr::page;
  rr::EventSystem* es = rr::EventSystem::current;
  if (!d || !d->scene || !es || !name) return answer.c_str();
  for (rr::GameObject* root : d->scene->roots()) {
    if (rr::GameObject* o = rr::FindLive(*root, name)) {
      const glm::vec2 px = es->CanvasToScreen(es->CanvasPosition(*o));
      const float x = px.x * d->cssSize.x / static_cast<float>(std::max(1, d->pixels.x));
      const float y = d->cssSize.y - px.y * d->cssSize.y / static_cast<float>(std::max(1, d->pixels.y));
      answer = std::to_string(x) + " " + std::to_string(y);
      break;
    }
  }
  return answer.c_str();
}

// Every text now shown, one per line.
EMSCRIPTEN_KEEPALIVE const char* rr_web_text() {
  static std::string answer;
  answer.clear();
  if (rr::page && rr::page->scene) {
    for (const rr::GameObject* root : rr::page->scene->roots()) rr::CollectText(*root, answer);
  }
  return answer.c_str();
}

}  // extern "C"
