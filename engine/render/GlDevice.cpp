#include "engine/render/GlDevice.h"

#include <algorithm>
#include <string>

#include "engine/render/GlApi.h"
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/render/Texture.h"

namespace rr {
namespace {

const char* kSpriteVs = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform mat4 uMVP;
out vec2 vUV;
out vec4 vColor;
void main() {
  vUV = aUV;
  vColor = aColor;
  gl_Position = uMVP * vec4(aPos, 0.0, 1.0);
}
)";

const char* kSpriteFs = R"(
uniform sampler2D uTex;
in vec2 vUV;
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = texture(uTex, vUV) * vColor; }
)";

// One triangle covering the target; uv runs 0..1 across it, then scale and offset.
const char* kBlitVs = R"(
uniform vec4 uScaleOffset;
out vec2 vUV;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUV = p * uScaleOffset.xy + uScaleOffset.zw;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kCopyFs = R"(
uniform sampler2D uTex;
in vec2 vUV;
out vec4 fragColor;
void main() { fragColor = texture(uTex, vUV); }
)";

// Sharp bilinear: inside a source texel the colour is flat; only the one
// destination pixel that straddles a texel edge blends (needs bilinear filtering).
const char* kBilinearSharpFs = R"(
uniform sampler2D uTex;
uniform vec4 uSourceSize;             // w, h, 1/w, 1/h
uniform vec4 _DestinationResolution;  // w, h in pixels
in vec2 vUV;
out vec4 fragColor;
void main() {
  vec2 scale = max(_DestinationResolution.xy * uSourceSize.zw, vec2(1.0));
  vec2 texel = vUV * uSourceSize.xy;
  vec2 base = floor(texel);
  vec2 d = fract(texel) - 0.5;
  vec2 region = 0.5 - 0.5 / scale;
  vec2 f = (d - clamp(d, -region, region)) * scale + 0.5;
  fragColor = texture(uTex, (base + f) * uSourceSize.zw);
}
)";

GLuint Compile(GLenum type, const std::string& src, std::string& log) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const std::string& prefix, const char* vs, const char* fs, const char* name) {
  std::string log;
  GLuint v = Compile(GL_VERTEX_SHADER, prefix + vs, log);
  GLuint f = v ? Compile(GL_FRAGMENT_SHADER, prefix + "precision mediump float;\n" + fs, log) : 0;
  if (!v || !f) {
    Log::Error(Str("shader ", name, ": ", log));
    if (v) glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    Log::Error(Str("shader ", name, ": ", buf));
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

void ApplyFilter(FilterMode mode) {
  const GLint f = mode == FilterMode::Bilinear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

}  // namespace

struct GlDevice::Impl {
  bool gles = false;
  GLuint screenFramebuffer = 0;  // what "the screen" is: 0, or an off-screen target
  GLuint spriteProgram = 0, copyProgram = 0, sharpProgram = 0;
  GLint spriteMvp = -1, spriteTex = -1;
  GLint copyScaleOffset = -1, copyTex = -1;
  GLint sharpScaleOffset = -1, sharpTex = -1, sharpSource = -1, sharpDest = -1;
  GLuint vao = 0, vbo = 0, ibo = 0, blitVao = 0;
  size_t vboBytes = 0;
  size_t indexQuads = 0;
  std::vector<uint32_t> indexScratch;
  struct Tex {
    GLuint id = 0;
    uint32_t version = 0;
    FilterMode filter = FilterMode::Point;
  };
  std::vector<Tex> textures;  // by Texture id
  const Font* font = nullptr;
  DrawList world;
  DrawList ui;
  std::vector<const Canvas*> overlay;

  GLuint TextureFor(int id) {
    Texture* t = Texture::Get(id);
    if (!t) return 0;
    if (textures.size() <= static_cast<size_t>(id)) textures.resize(static_cast<size_t>(id) + 1);
    Tex& g = textures[static_cast<size_t>(id)];
    if (g.id == 0 || g.version != t->version) {
      if (g.id == 0) glGenTextures(1, &g.id);
      glBindTexture(GL_TEXTURE_2D, g.id);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      ApplyFilter(t->filterMode);
      g.version = t->version;
      g.filter = t->filterMode;
      return g.id;
    }
    glBindTexture(GL_TEXTURE_2D, g.id);
    if (g.filter != t->filterMode) {
      ApplyFilter(t->filterMode);
      g.filter = t->filterMode;
    }
    return g.id;
  }

  void EnsureTarget(RenderTexture& rt) {
    if (rt.deviceFramebuffer) return;
    GLuint tex = 0, fbo = 0, depth = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt.width, rt.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    ApplyFilter(rt.filterMode);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (rt.depth > 0) {
      glGenRenderbuffers(1, &depth);
      glBindRenderbuffer(GL_RENDERBUFFER, depth);
      const bool stencil = rt.depth > 24;
      glRenderbufferStorage(GL_RENDERBUFFER, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16, rt.width,
                            rt.height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                GL_RENDERBUFFER, depth);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Error(Str("render target ", rt.width, "x", rt.height, " is incomplete"));
    rt.deviceTexture = tex;
    rt.deviceFramebuffer = fbo;
    rt.deviceDepth = depth;
  }

  glm::ivec2 BindTarget(RenderTexture* rt, glm::ivec2 screen) {
    if (rt) {
      EnsureTarget(*rt);
      glBindFramebuffer(GL_FRAMEBUFFER, rt->deviceFramebuffer);
      glViewport(0, 0, rt->width, rt->height);
      return {rt->width, rt->height};
    }
    glBindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer);
    glViewport(0, 0, screen.x, screen.y);
    return screen;
  }

  void Draw(const DrawList& list, const glm::mat4& mvp, Stats& stats) {
    if (list.vertices.empty()) return;
    const size_t quads = list.quadCount();
    glUseProgram(spriteProgram);
    glUniformMatrix4fv(spriteMvp, 1, GL_FALSE, glm::value_ptr(mvp));
    glUniform1i(spriteTex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const size_t bytes = list.vertices.size() * sizeof(SpriteVertex);
    if (bytes > vboBytes) vboBytes = std::max(bytes, vboBytes * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vboBytes), nullptr, GL_STREAM_DRAW);  // orphan
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), list.vertices.data());
    if (quads > indexQuads) {
      indexQuads = std::max(quads, indexQuads * 2);
      indexScratch.resize(indexQuads * 6);
      for (uint32_t q = 0; q < indexQuads; ++q) {
        const uint32_t b = q * 4;
        const uint32_t idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::copy(idx, idx + 6, indexScratch.begin() + q * 6);
      }
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexScratch.size() * 4), indexScratch.data(),
                   GL_STATIC_DRAW);
    }
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const DrawBatch& b : list.batches) {
      TextureFor(b.texture);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quadCount * 6), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(static_cast<uintptr_t>(b.firstQuad) * 6 * sizeof(uint32_t)));
      ++stats.drawCalls;
    }
    stats.quads += static_cast<int>(quads);
    glBindVertexArray(0);
  }

  void DrawCanvas(const Canvas& canvas, glm::ivec2 size, Stats& stats) {
    float s = 1;
    if (const auto* scaler = canvas.gameObject().GetComponent<CanvasScaler>())
      s = scaler->ScaleFactor(glm::vec2(size));
    if (s <= 0) s = 1;
    const float hw = static_cast<float>(size.x) * 0.5f / s, hh = static_cast<float>(size.y) * 0.5f / s;
    ui.font = font;
    ui.BuildCanvas(canvas);
    Draw(ui, glm::ortho(-hw, hw, -hh, hh, -1.0f, 1.0f), stats);
  }
};

GlDevice::GlDevice() : impl_(std::make_unique<Impl>()) {}
GlDevice::~GlDevice() = default;

void GlDevice::SetFont(const Font* font) {
  impl_->font = font;
  impl_->world.font = font;
  impl_->ui.font = font;
}

bool GlDevice::Init(bool gles) {
  Impl& d = *impl_;
  d.gles = gles;
  const std::string prefix = gles ? "#version 300 es\n" : "#version 330 core\n";
  d.spriteProgram = Link(prefix, kSpriteVs, kSpriteFs, "Sprites/Default");
  d.copyProgram = Link(prefix, kBlitVs, kCopyFs, "Hidden/BlitCopy");
  d.sharpProgram = Link(prefix, kBlitVs, kBilinearSharpFs, "Hidden/BilinearSharp");
  if (!d.spriteProgram || !d.copyProgram || !d.sharpProgram) return false;
  d.spriteMvp = glGetUniformLocation(d.spriteProgram, "uMVP");
  d.spriteTex = glGetUniformLocation(d.spriteProgram, "uTex");
  d.copyScaleOffset = glGetUniformLocation(d.copyProgram, "uScaleOffset");
  d.copyTex = glGetUniformLocation(d.copyProgram, "uTex");
  d.sharpScaleOffset = glGetUniformLocation(d.sharpProgram, "uScaleOffset");
  d.sharpTex = glGetUniformLocation(d.sharpProgram, "uTex");
  d.sharpSource = glGetUniformLocation(d.sharpProgram, "uSourceSize");
  d.sharpDest = glGetUniformLocation(d.sharpProgram, "_DestinationResolution");

  glGenVertexArrays(1, &d.vao);
  glGenBuffers(1, &d.vbo);
  glGenBuffers(1, &d.ibo);
  glBindVertexArray(d.vao);
  glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
  const GLsizei stride = sizeof(SpriteVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SpriteVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SpriteVertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(SpriteVertex, color)));
  glBindVertexArray(0);
  glGenVertexArrays(1, &d.blitVao);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  return true;
}

void GlDevice::Shutdown() {
  Impl& d = *impl_;
  RenderTexture::ClearPool();
  for (auto& t : d.textures)
    if (t.id) glDeleteTextures(1, &t.id);
  d.textures.clear();
  GLuint bufs[2] = {d.vbo, d.ibo};
  glDeleteBuffers(2, bufs);
  GLuint vaos[2] = {d.vao, d.blitVao};
  glDeleteVertexArrays(2, vaos);
  for (GLuint p : {d.spriteProgram, d.copyProgram, d.sharpProgram})
    if (p) glDeleteProgram(p);
  const GLuint screen = d.screenFramebuffer;
  d = Impl{};
  d.screenFramebuffer = screen;
}

void GlDevice::SetScreenFramebuffer(uint32_t framebuffer) { impl_->screenFramebuffer = framebuffer; }

void GlDevice::DrawCamera(Scene& scene, Camera& camera, RenderTexture* target) {
  Impl& d = *impl_;
  const glm::ivec2 size = d.BindTarget(target, screen_);
  const glm::vec4 bg = camera.backgroundColor;
  glClearColor(bg.r, bg.g, bg.b, bg.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  const float aspect = static_cast<float>(size.x) / static_cast<float>(std::max(size.y, 1));
  d.world.BuildWorld(scene, camera);
  d.Draw(d.world, camera.projectionMatrix(aspect) * camera.viewMatrix(), stats_);

  d.overlay.clear();
  std::vector<const Canvas*>& cams = d.overlay;  // reuse: camera canvases first, then kept as overlays
  for (const Canvas* c : d.world.canvases()) cams.push_back(c);
  std::stable_sort(cams.begin(), cams.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  for (const Canvas* c : cams) {
    if (c->renderMode == Canvas::RenderMode::ScreenSpaceCamera && c->worldCamera.Get() == &camera)
      d.DrawCanvas(*c, size, stats_);
  }
  std::erase_if(cams, [&](const Canvas* c) {
    return c->renderMode == Canvas::RenderMode::WorldSpace ||
           (c->renderMode == Canvas::RenderMode::ScreenSpaceCamera && c->worldCamera.Get());
  });
}

void GlDevice::DrawOverlay(Scene&) {
  Impl& d = *impl_;
  if (d.overlay.empty()) return;
  const glm::ivec2 size = d.BindTarget(nullptr, screen_);
  for (const Canvas* c : d.overlay) d.DrawCanvas(*c, size, stats_);
  d.overlay.clear();
}

void GlDevice::Blit(RenderTexture* src, RenderTexture* dst, const Material* material, glm::vec2 scale,
                    glm::vec2 offset) {
  Impl& d = *impl_;
  if (!src) return;
  d.EnsureTarget(*src);
  const glm::ivec2 size = d.BindTarget(dst, screen_);
  (void)size;
  const bool sharp = material && material->shader && material->shader->name == "Hidden/BilinearSharp";
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src->deviceTexture);
  ApplyFilter(src->filterMode);
  if (sharp) {
    glUseProgram(d.sharpProgram);
    glUniform4f(d.sharpScaleOffset, scale.x, scale.y, offset.x, offset.y);
    glUniform1i(d.sharpTex, 0);
    glUniform4f(d.sharpSource, static_cast<float>(src->width), static_cast<float>(src->height),
                1.0f / static_cast<float>(src->width), 1.0f / static_cast<float>(src->height));
    const glm::vec4 dest = material->GetVector("_DestinationResolution");
    glUniform4f(d.sharpDest, dest.x, dest.y, dest.z, dest.w);
  } else {
    glUseProgram(d.copyProgram);
    glUniform4f(d.copyScaleOffset, scale.x, scale.y, offset.x, offset.y);
    glUniform1i(d.copyTex, 0);
  }
  glBindVertexArray(d.blitVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  ++stats_.blits;
}

void GlDevice::ReleaseRenderTexture(RenderTexture& rt) {
  if (rt.deviceFramebuffer) glDeleteFramebuffers(1, &rt.deviceFramebuffer);
  if (rt.deviceTexture) glDeleteTextures(1, &rt.deviceTexture);
  if (rt.deviceDepth) glDeleteRenderbuffers(1, &rt.deviceDepth);
  rt.deviceFramebuffer = rt.deviceTexture = rt.deviceDepth = 0;
}

bool GlDevice::ReadPixels(RenderTexture* src, std::vector<uint8_t>& rgba, int& width, int& height) {
  Impl& d = *impl_;
  const glm::ivec2 size = d.BindTarget(src, screen_);
  if (size.x <= 0 || size.y <= 0) return false;
  width = size.x;
  height = size.y;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return glGetError() == GL_NO_ERROR;
}

bool GlDevice::ReadPixelsRgb(RenderTexture* src, int width, int height, std::vector<uint8_t>& rgb) {
  Impl& d = *impl_;
  // ES only promises RGBA reads.
  if (d.gles) return GraphicsDevice::ReadPixelsRgb(src, width, height, rgb);
  const glm::ivec2 size = d.BindTarget(src, screen_);
  if (width <= 0 || height <= 0 || width > size.x || height > size.y) return false;
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return glGetError() == GL_NO_ERROR;
}

}  // namespace rr
