/*
 * Renders scenes with OpenGL without a window, into a framebuffer of its own that stands in for
 * the screen. Open finds an EGL display, makes a context current without a surface, builds the
 * framebuffer and starts the device, in that order because each step needs the one before. Render
 * and Screenshot then work on that context, and Close tears it down, also after a failed Open.
 */
#include "engine/platform/offscreen/OffscreenPlatform.h"

#include <cstring>

#include <dlfcn.h>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/GlDevice.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"

namespace rr {
namespace {

// Matches whole names only in the space-separated list. Looking for EGL_KHR_image in a list with
// EGL_KHR_image_base finds the text, but the next character is an underscore, so the search goes
// on. A null list counts as having no extensions.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

}  // namespace

// Holds the EGL and GL objects behind the platform. The context decides whether it is open: Render
// and Screenshot do no drawing or reading without one, and Close releases GL objects only when
// there is one.
struct OffscreenPlatform::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0, color = 0, depth = 0;
  glm::ivec2 size{0, 0};
  GlDevice device;
  Application* app = nullptr;
  bool gles = false;

  bool MakeDisplay() {
    // libepoxy loads libEGL on first use and aborts the program when it is
    // missing: look first, so a machine without it gets an error instead.
    if (!dlopen("libEGL.so.1", RTLD_LAZY | RTLD_GLOBAL)) return false;
    // Client extensions come with no display; a missing list means EGL 1.4 without them.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The surfaceless platform needs no window system, so it is tried first; the default display
    // is the fallback when it is absent or fails.
    if (HasExtension(client, "EGL_MESA_platform_surfaceless"))
      display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
      // Forgets the display that failed to initialise, so that the field never names an unusable
      // one.
      display = EGL_NO_DISPLAY;
      return false;
    }
    return true;
  }

  bool MakeContext() {
    const char* ext = eglQueryString(display, EGL_EXTENSIONS);
    // No EGL surface is ever created here, and making a context current with EGL_NO_SURFACE
    // depends on this extension.
    if (!HasExtension(ext, "EGL_KHR_surfaceless_context")) {
      Log::Error("offscreen: EGL cannot make a context current without a surface");
      return false;
    }
    const bool configless = HasExtension(ext, "EGL_KHR_no_config_context") || HasExtension(ext, "EGL_MESA_configless_context");
    // Desktop OpenGL 3.3 core is tried first, then OpenGL ES 3.0. The loop stops as soon as a
    // context exists, before gles can change again, so gles describes the context that was made.
    for (int attempt = 0; attempt < 2 && context == EGL_NO_CONTEXT; ++attempt) {
      gles = attempt == 1;
      if (!eglBindAPI(gles ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) continue;
      EGLConfig config = EGL_NO_CONFIG_KHR;
      // With a configless extension the context takes EGL_NO_CONFIG_KHR. Otherwise the first
      // matching config is used, and having none ends this attempt, not the whole search.
      if (!configless) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, gles ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT, EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(display, want, &config, 1, &n) || n < 1) continue;
      }
      const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
      const EGLint es[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
      context = eglCreateContext(display, config, EGL_NO_CONTEXT, gles ? es : core);
    }
    if (context == EGL_NO_CONTEXT) {
      Log::Error(Str("offscreen: no OpenGL 3.3 or ES 3.0 context (EGL error 0x", std::hex, eglGetError(), ")"));
      return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      Log::Error(Str("offscreen: cannot make the context current (EGL error 0x", std::hex, eglGetError(), ")"));
      return false;
    }
    return true;
  }

  bool MakeScreen(int w, int h) {
    // These two renderbuffers take the place of a window's colour and depth buffers.
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // Drivers can refuse a size or format combination, which only shows here. Nothing is deleted
    // on failure, because Open answers it with Close.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      Log::Error(Str("offscreen: a ", w, "x", h, " screen is not possible"));
      return false;
    }
    // Set only once the framebuffer is complete; Attach hands this size to the camera.
    size = {w, h};
    return true;
  }

  void Close() {
    if (context != EGL_NO_CONTEXT) {
      // The device and the GL objects go first, since their names mean nothing once the context is
      // destroyed.
      device.Shutdown();
      if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
      GLuint rbs[2] = {color, depth};
      // OpenGL ignores the name 0 here, so a screen that was never built or only half built needs
      // no special case.
      glDeleteRenderbuffers(2, rbs);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
      context = EGL_NO_CONTEXT;
    }
    // The display stays initialised: terminating it unloads the driver, which
    // leaves its allocations nameless to leak checkers; a later Open reuses it.
    display = EGL_NO_DISPLAY;
  }
};

OffscreenPlatform::OffscreenPlatform() : impl_(std::make_unique<Impl>()) {}
OffscreenPlatform::~OffscreenPlatform() { impl_->Close(); }

GlDevice& OffscreenPlatform::device() { return impl_->device; }
void OffscreenPlatform::SetFont(const Font* font) { impl_->device.SetFont(font); }

bool OffscreenPlatform::Open(Application& app, int width, int height, RenderContext& render) {
  Impl& d = *impl_;
  d.app = &app;
  // Both sides must lie between 1 and 16384, so 0x600 is refused before any EGL call is made.
  if (width < 1 || height < 1 || width > 16384 || height > 16384) {
    Log::Error(Str("offscreen: ", width, "x", height, " is no screen size"));
    return false;
  }
  if (!d.MakeDisplay()) {
    Log::Error("offscreen: no EGL display (Debian: libegl1 libegl-mesa0 libgl1-mesa-dri)");
    return false;
  }
  // The chain stops at the first step that fails, and one Close then undoes whatever the earlier
  // steps built.
  if (!d.MakeContext() || !d.MakeScreen(width, height) || !d.device.Init(d.gles, render)) {
    d.Close();
    return false;
  }
  // A context without a surface has no usable default framebuffer, so the device must be told
  // which one is the screen.
  d.device.SetScreenFramebuffer(d.framebuffer);
  d.device.SetScreenSize(width, height);
  app.screenWidth = width;
  app.screenHeight = height;
  Log::Info(Str("offscreen ", width, "x", height, ", ", d.gles ? "OpenGL ES " : "OpenGL ",
                reinterpret_cast<const char*>(glGetString(GL_VERSION)), " on ",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
  return true;
}

// Gives the main camera the size of the offscreen screen; a scene without a main camera is left
// alone.
void OffscreenPlatform::Attach(Scene& scene) {
  if (Camera* cam = scene.mainCamera) {
    cam->pixelWidth = impl_->size.x;
    cam->pixelHeight = impl_->size.y;
  }
}

void OffscreenPlatform::Render(Scene& scene) {
  Impl& d = *impl_;
  if (d.context == EGL_NO_CONTEXT) return;
  // Repeated every frame, so a camera that has become the main one since the last frame gets the
  // size too.
  Attach(scene);
  d.device.BeginFrame();
  Graphics::RenderFrame(scene);
  if (RenderContext* render = scene.services.render) render->CollectUnused();
}

bool OffscreenPlatform::Screenshot(const std::string& path) {
  Impl& d = *impl_;
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  // The tests run left to right, so nothing is read without a context and no file is written
  // without pixels. All three failures end in the same error message and false.
  if (d.context != EGL_NO_CONTEXT && d.device.ReadPixels(nullptr, px, w, h) && WritePng(path, w, h, px)) {
    Log::Info(Str("screenshot ", path, " (", w, "x", h, ")"));
    return true;
  }
  Log::Error(Str("--screenshot: cannot write ", path));
  return false;
}

}  // namespace rr
