/*
 * Draws sprites, canvases and meshes with OpenGL, to render textures or to the screen. Init must
 * succeed first, with a GL context current; BeginFrame then opens a frame. DrawCamera builds a
 * draw list, writes its quads into a shared vertex buffer, draws them and then the meshes, and
 * leaves the overlay canvases in a list that DrawOverlay draws later. Textures, meshes and render
 * targets get their GL objects on first use, and textures and meshes are uploaded again when their
 * version changes. Shutdown frees what was made and needs the context still current.
 */
#include "engine/render/GlDevice.h"

#include <algorithm>
#include <cstring>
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
#include "engine/render/Light.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderContext.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/render/Texture.h"

#if __has_include(<epoxy/gl.h>)
// The libepoxy header stands for desktop GL, where the vertex buffer can be mapped and fenced;
// without it both are left out of the sprite path.
#define RR_GL_MAPPED 1
#else
#define RR_GL_MAPPED 0
#endif

namespace rr {
namespace {

// The same switch as a constant, for an ordinary if where both branches compile on either
// platform.
constexpr bool kMapped = RR_GL_MAPPED;

// The shaders here carry no version line, because Link puts one in front. Sprites have no depth of
// their own (z is 0): what is drawn later covers what came before.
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

// Whether this copy is sharp or smooth depends on the filter set on the source texture, which Blit
// and BlitToRect choose before drawing.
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

// Meshes: GPU skinning (four joints a vertex), one directional light and ambient,
// Lambert shading rounded to a few bands so it reads as pixel art.
const char* kMeshVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in uvec4 aJoints;
layout(location = 4) in vec4 aWeights;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat4 uSkin[32];
uniform int uSkinned;
out vec3 vNormal;
out vec4 vColor;
out vec3 vWorld;  // read back by SkinnedPositions
void main() {
  mat4 skin = mat4(1.0);
  if (uSkinned != 0) {
    skin = aWeights.x * uSkin[aJoints.x] + aWeights.y * uSkin[aJoints.y] +
           aWeights.z * uSkin[aJoints.z] + aWeights.w * uSkin[aJoints.w];
  }
  vec4 world = uModel * (skin * vec4(aPos, 1.0));
  vWorld = world.xyz;
  vNormal = mat3(uModel) * (mat3(skin) * aNormal);
  vColor = aColor;
  gl_Position = uViewProj * world;
}
)";

const char* kMeshFs = R"(
uniform vec4 uColor;
uniform vec3 uLightDir;   // towards the light
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform float uBands;
uniform int uLit;
in vec3 vNormal;
in vec4 vColor;
out vec4 fragColor;
void main() {
  vec3 base = mix(vColor.rgb, uColor.rgb, vColor.a);
  vec3 light = vec3(1.0);
  if (uLit != 0) {
    float d = max(dot(normalize(vNormal), uLightDir), 0.0);
    if (uBands > 0.0) d = ceil(d * uBands - 0.25) / uBands;
    light = uAmbient + uLightColor * clamp(d, 0.0, 1.0);
  }
  fragColor = vec4(base * light, uColor.a);
}
)";

// Returns 0 on failure, with the driver's message in log, cut to the buffer's size. On success log
// is left alone.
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

// Builds a program from two sources, or logs the reason and returns 0 with no shader or program
// left behind. The prefix has to come first, since GLSL wants its version line before other code,
// and the fragment shader gets a default float precision because GLES defines none there. If
// feedback is given, it names the vertex output to capture.
GLuint Link(const std::string& prefix, const char* vs, const char* fs, const char* name,
            const char* feedback = nullptr) {
  std::string log;
  GLuint v = Compile(GL_VERTEX_SHADER, prefix + vs, log);
  GLuint f = v ? Compile(GL_FRAGMENT_SHADER, prefix + "precision mediump float;\n" + fs, log) : 0;
  if (!v || !f) {
    Log::Error(Str("shader ", name, ": ", log));
    // The fragment shader is compiled only after the vertex shader succeeds, so on this path v is
    // the one object that can exist.
    if (v) glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  // The captured outputs are fixed at link time, so they must be named before glLinkProgram.
  if (feedback) glTransformFeedbackVaryings(p, 1, &feedback, GL_INTERLEAVED_ATTRIBS);
  glLinkProgram(p);
  // GL keeps an attached shader until its program is deleted, so the names can be given up here.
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

// Works on the texture bound to the active unit, so bind first. Neither filter uses mipmaps, as
// only level 0 is uploaded.
void ApplyFilter(FilterMode mode) {
  const GLint f = mode == FilterMode::Bilinear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

}  // namespace

// Holds the GL names and the drawing state. It has no destructor that frees GL objects, so
// Shutdown must do that before this is overwritten or destroyed.
struct GlDevice::Impl {
  RenderContext* render = nullptr;  // the textures drawn; set by Init
  // Kept because SkinnedPositions links one more program long after Init.
  std::string versionLine;       // the shaders' first line, from Init
  GLuint screenFramebuffer = 0;  // what "the screen" is: 0, or an off-screen target
  GLuint spriteProgram = 0, copyProgram = 0, sharpProgram = 0, meshProgram = 0;
  // Init fills this with a brace list in declaration order, so a new or moved field must be
  // changed there too.
  struct MeshUniforms {
    GLint viewProj = -1, model = -1, skin = -1, skinned = -1, color = -1, lightDir = -1, lightColor = -1,
          ambient = -1, bands = -1, lit = -1;
  } mu;
  // version is the mesh version last uploaded, and indexCount belongs to that upload.
  struct MeshBuffers {
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint32_t version = 0;
    GLsizei indexCount = 0;
  };
  std::vector<std::pair<uint32_t, MeshBuffers>> meshBuffers;  // by mesh id, few
  GLint spriteMvp = -1, spriteTex = -1;
  GLint copyScaleOffset = -1, copyTex = -1;
  GLint sharpScaleOffset = -1, sharpTex = -1, sharpSource = -1, sharpDest = -1;
  // blitVao has no attributes: the blit shader makes its corners from gl_VertexID, but a core
  // profile still needs some vertex array bound to draw.
  GLuint vao = 0, vbo = 0, ibo = 0, blitVao = 0;
  // Sprite vertices go to one buffer that keeps its storage: three sections used
  // in turn, a frame (or a full section) each, written in place once the fence
  // after the section's last use has passed. New storage for every draw cost the
  // driver an allocation and fresh pages each frame.
  static constexpr int kSections = 3;
  // Always a whole number of quads; 0 until the first Place allocates the buffer, which is
  // kSections times this size.
  size_t sectionBytes = 0;
  int section = 0;
  size_t sectionUsed = 0;  // bytes of the current section written
  // Null when there is nothing to wait for before writing to that section.
  GLsync sectionFence[kSections] = {};
  // How many quads the index buffer covers, counted from the start of the whole vertex buffer and
  // not from a section.
  size_t indexQuads = 0;
  std::vector<uint32_t> indexScratch;
  // version and filter record what GL was last given, so that TextureFor can tell an upload from a
  // mere filter change.
  struct Tex {
    GLuint id = 0;
    uint32_t version = 0;
    FilterMode filter = FilterMode::Point;
  };
  std::vector<Tex> textures;  // by Texture id
  const Font* font = nullptr;
  // Both lists stay alive between frames, since LendRoom sizes its loan by what the list wanted
  // before.
  DrawList world;
  DrawList ui;
  // Borrowed pointers: DrawCamera refills the list and DrawOverlay draws and empties it, so the
  // canvases must live from the one call to the other.
  std::vector<const Canvas*> overlay;

  // Binds the texture to the active unit, uploading it first if it is new or has changed. Draw
  // relies on that binding, not on the returned name. An id the context doesn't know gives 0 and
  // leaves the binding as it was.
  GLuint TextureFor(int id) {
    Texture* t = render ? render->GetTexture(id) : nullptr;
    if (!t) return 0;
    // Ids are used as indices. Entries added to fill a gap keep id 0 and get a GL texture only
    // when they are asked for.
    if (textures.size() <= static_cast<size_t>(id)) textures.resize(static_cast<size_t>(id) + 1);
    Tex& g = textures[static_cast<size_t>(id)];
    if (g.id == 0 || g.version != t->version) {
      if (g.id == 0) glGenTextures(1, &g.id);
      glBindTexture(GL_TEXTURE_2D, g.id);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // Defines the whole level anew, so a changed texture may also have a new size.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      // GL's default minifying filter expects mipmaps, and without them the texture would count as
      // incomplete; the filter has to be set at least once.
      ApplyFilter(t->filterMode);
      g.version = t->version;
      g.filter = t->filterMode;
      return g.id;
    }
    glBindTexture(GL_TEXTURE_2D, g.id);
    // A filter change needs no new version and no upload of the pixels.
    if (g.filter != t->filterMode) {
      ApplyFilter(t->filterMode);
      g.filter = t->filterMode;
    }
    return g.id;
  }

  // Gives a render texture its GL objects on first use. Creating them leaves its framebuffer
  // bound, so callers must call this before they bind the target they want to draw to.
  void EnsureTarget(RenderTexture& rt) {
    // A nonzero framebuffer means built. Later changes to size or depth take effect only after
    // ReleaseRenderTexture has zeroed the handles.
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
      // A depth of 1 to 24 gets a 16-bit depth buffer without stencil; above 24 it is 24 bits with
      // an 8-bit stencil. 0 gets neither.
      const bool stencil = rt.depth > 24;
      glRenderbufferStorage(GL_RENDERBUFFER, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16, rt.width,
                            rt.height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                GL_RENDERBUFFER, depth);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Error(Str("render target ", rt.width, "x", rt.height, " is incomplete"));
    // Stored even if the check failed, so that ReleaseRenderTexture can free them and the next use
    // doesn't create another set.
    rt.deviceTexture = tex;
    rt.deviceFramebuffer = fbo;
    rt.deviceDepth = depth;
  }

  // Binds a render texture, or the screen when rt is null, and sets the viewport to all of it. The
  // size returned is the one to use for aspect ratio and canvas layout.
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

  // Fences the current section and moves on to the next, once it is free.
  void NextSection() {
    if (kMapped) {
      if (sectionFence[section]) glDeleteSync(sectionFence[section]);
      // Signals once the GPU has finished the commands issued so far, which include the draws that
      // read this section.
      sectionFence[section] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    // The order is 0, 1, 2, 0, so the section taken is the one used longest ago, whose fence has
    // had the most time to pass.
    section = (section + 1) % kSections;
    if (GLsync f = sectionFence[section]) {
      // The flush bit sends the fence to the GPU; a fence still queued on this side might not
      // signal however long the wait.
      glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);  // at most a second
      glDeleteSync(f);
      sectionFence[section] = nullptr;
    }
    sectionUsed = 0;
  }

  // Drops the fences without waiting. That is right only when the storage they guard is being
  // replaced or the device is closing.
  void ForgetFences() {
    for (GLsync& f : sectionFence) {
      if (f) glDeleteSync(f);
      f = nullptr;
    }
  }

  // Draw divides byte offsets by this to count quads, so sections and writes must come in whole
  // quads.
  static constexpr size_t kQuadBytes = 4 * sizeof(SpriteVertex);

  // Where the next `bytes` of vertices go in the bound array buffer, as a byte offset:
  // the section moves on, or the storage is renewed, when they do not fit.
  size_t Place(size_t bytes) {
    if (bytes > sectionBytes) {
      // New storage, sections big enough for this draw: nothing drawn reads it yet.
      // Whole quads a section, so that every draw starts on a quad of the index buffer.
      const size_t want = std::max<size_t>(bytes, std::max<size_t>(sectionBytes * 2, 1 << 16));
      // Rounds up to whole quads: if a quad takes 80 bytes, the least size of 65536 becomes 820
      // quads, 65600 bytes.
      sectionBytes = (want + kQuadBytes - 1) / kQuadBytes * kQuadBytes;
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sectionBytes * kSections), nullptr, GL_STREAM_DRAW);
      // The fences guarded the old storage, which GL itself keeps until the draws already issued
      // from it are done.
      ForgetFences();
      section = 0;
      sectionUsed = 0;
    } else if (sectionUsed + bytes > sectionBytes) {
      NextSection();
    }
    // Nothing is marked as used here. The caller adds the bytes really written to sectionUsed, so
    // the unused tail of a loan goes to the next draw.
    return static_cast<size_t>(section) * sectionBytes + sectionUsed;
  }

  // Puts the vertices into the bound array buffer; returns their byte offset.
  size_t WriteVertices(const void* data, size_t bytes) {
    const size_t offset = Place(bytes);
    sectionUsed += bytes;
#if RR_GL_MAPPED
    // Unsynchronised: the fences above keep the driver from reading these bytes still.
    if (void* p = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                                   GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT)) {
      std::memcpy(p, data, bytes);
      // A false result means the mapped contents were lost, so the copy is made again below.
      if (glUnmapBuffer(GL_ARRAY_BUFFER)) return offset;
    }
#endif
    // WebGL has no mapping (nor waits on fences); a browser keeps its copies apart itself.
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
    return offset;
  }

  // Mapped room in the vertex buffer for the list's next pass, so that it writes its
  // quads in place rather than into its own list for a copy; Draw hands it back.
  bool lent = false;
  // Meaningful only while lent is true.
  size_t lentOffset = 0;
  // The buffer stays mapped after this, and GL won't draw from it in that state, so the same
  // list's Draw must follow before anything else uses the buffer. One flag serves both lists, so
  // only one loan can be out at a time.
  void LendRoom(DrawList& list) {
#if RR_GL_MAPPED
    const size_t peak = list.roomWanted();
    if (peak == 0) return;  // a first pass: its size is not known yet
    // Counted in vertices and rounded up to whole quads: a peak of 40 gives 50 with the spare
    // quarter, then 52.
    const size_t count = (peak + peak / 4 + 3) / 4 * 4;  // a busier frame still fits
    const size_t bytes = count * sizeof(SpriteVertex);
    // Place and the mapping both act on whichever array buffer is bound.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const size_t offset = Place(bytes);
    // Unsynchronised, as in WriteVertices; only what the pass writes is flushed.
    void* p = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                   GL_MAP_FLUSH_EXPLICIT_BIT);
    // lent stays false, so Draw has nothing to unmap.
    if (!p) return;
    list.Lend(static_cast<SpriteVertex*>(p), count);
    lent = true;
    lentOffset = offset;
#else
    (void)list;
#endif
  }

  // Ends any loan, makes sure the vertices and enough indices are in GL, then issues one draw call
  // per batch in list order. The loan is settled before the check for an empty list, since the
  // buffer has to be unmapped either way.
  void Draw(const DrawList& list, const glm::mat4& mvp, Stats& stats) {
    const size_t bytes = list.vertexCount() * sizeof(SpriteVertex);
    size_t offset = 0;
#if RR_GL_MAPPED
    if (lent) {
      lent = false;
      glBindBuffer(GL_ARRAY_BUFFER, vbo);
      // The flush offset counts from the start of the mapped range, not of the buffer, hence 0.
      if (list.wroteLent() && bytes > 0) glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes));
      // A mapping lost to a display change takes the quads with it: this pass is not drawn.
      if (!glUnmapBuffer(GL_ARRAY_BUFFER) && list.wroteLent()) return;
      if (list.wroteLent()) {
        offset = lentOffset;
        // Counts what was written, not the larger room that was lent.
        sectionUsed += bytes;
      }
    }
#endif
    if (bytes == 0) return;
    const size_t quads = list.quadCount();
    glUseProgram(spriteProgram);
    glUniformMatrix4fv(spriteMvp, 1, GL_FALSE, glm::value_ptr(mvp));
    glUniform1i(spriteTex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // For a pass that had no loan or didn't write into it: its quads are in the list's own vector.
    if (!list.wroteLent()) offset = WriteVertices(list.vertices.data(), bytes);
    // The attribute pointers stay at the buffer's start, and the indices reach the right section
    // instead. With 820 quads a section, a draw 10 quads into section 1 has a base of 830.
    const size_t base = offset / kQuadBytes;  // in quads
    if (base + quads > indexQuads) {
      // At least doubles, so that a slowly growing scene doesn't rebuild the indices at each step.
      indexQuads = std::max(base + quads, indexQuads * 2);
      indexScratch.resize(indexQuads * 6);
      for (uint32_t q = 0; q < indexQuads; ++q) {
        // Two triangles share the diagonal from corner 0 to corner 2: quad 1 becomes 4, 5, 6 and
        // 4, 6, 7.
        const uint32_t b = q * 4;
        const uint32_t idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::copy(idx, idx + 6, indexScratch.begin() + q * 6);
      }
      // The index buffer binding is part of the vertex array, so vao has to be bound by now, as it
      // is above.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexScratch.size() * 4), indexScratch.data(),
                   GL_STATIC_DRAW);
    }
    glEnable(GL_BLEND);
    // Alpha has its own factors so that an opaque target stays opaque: source alpha 0.5 over 1
    // gives 0.5 + 0.5 = 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const DrawBatch& b : list.batches) {
      TextureFor(b.texture);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quadCount * 6), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>((base + b.firstQuad) * 6 * sizeof(uint32_t)));
      ++stats.drawCalls;
    }
    stats.quads += static_cast<int>(quads);
    // Unbound so that a later index buffer binding can't change this vertex array.
    glBindVertexArray(0);
  }

  // Finds or makes the mesh's buffers, uploads them if the version differs, and leaves the vertex
  // array bound for the caller's draw. The reference holds only until another mesh is added, since
  // the vector may then move its entries.
  MeshBuffers& BuffersFor(const Mesh& mesh) {
    MeshBuffers* b = nullptr;
    for (auto& [id, buffers] : meshBuffers)
      if (id == mesh.id()) b = &buffers;
    if (!b) {
      meshBuffers.emplace_back(mesh.id(), MeshBuffers{});
      b = &meshBuffers.back().second;
      glGenVertexArrays(1, &b->vao);
      glGenBuffers(1, &b->vbo);
      glGenBuffers(1, &b->ibo);
      glBindVertexArray(b->vao);
      glBindBuffer(GL_ARRAY_BUFFER, b->vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->ibo);
      const GLsizei stride = sizeof(MeshVertex);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, color)));
      glEnableVertexAttribArray(3);
      // The integer form of the call: the shader reads the joints as uvec4 to index uSkin, and the
      // plain form would turn them into floats.
      glVertexAttribIPointer(3, 4, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, joints)));
      glEnableVertexAttribArray(4);
      glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(MeshVertex, weights)));
    }
    glBindVertexArray(b->vao);
    if (b->version != mesh.version()) {
      // Unlike the index buffer, the array buffer binding isn't restored by binding the vertex
      // array.
      glBindBuffer(GL_ARRAY_BUFFER, b->vbo);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(MeshVertex)),
                   mesh.vertices.data(), GL_STATIC_DRAW);
      // Needs no bind of its own, as b->vao brought ibo with it.
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(uint32_t)),
                   mesh.indices.data(), GL_STATIC_DRAW);
      b->version = mesh.version();
      b->indexCount = static_cast<GLsizei>(mesh.indices.size());
    }
    return *b;
  }

  // Runs after the sprites. They are drawn with the depth test off and so write no depth, which
  // puts the meshes above them while the meshes still hide one another correctly.
  void DrawMeshes(const DrawList& list, const glm::mat4& viewProj, Stats& stats) {
    if (list.meshes.empty() || !meshProgram) return;
    glUseProgram(meshProgram);
    glUniformMatrix4fv(mu.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    // These values light the meshes when the list has no light.
    glm::vec3 toLight = glm::normalize(glm::vec3(-0.4f, 0.8f, -0.45f));
    glm::vec3 lightColor(0.75f), ambient(0.35f, 0.35f, 0.42f);
    float bands = 3;
    if (const Light* l = list.light) {
      // The light shines along its forward axis, while the shader wants the direction towards it.
      toLight = -l->transform().forward();
      lightColor = l->color * l->intensity;
      ambient = l->ambient;
      // A negative count becomes 0, which turns the banding off.
      bands = static_cast<float>(std::max(l->bands, 0));
    }
    glUniform3fv(mu.lightDir, 1, glm::value_ptr(toLight));
    glUniform3fv(mu.lightColor, 1, glm::value_ptr(lightColor));
    glUniform3fv(mu.ambient, 1, glm::value_ptr(ambient));
    glUniform1f(mu.bands, bands);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    for (const MeshDraw& m : list.meshes) {
      const MeshRenderer& r = *m.renderer;
      MeshBuffers& b = BuffersFor(*r.mesh);
      glUniformMatrix4fv(mu.model, 1, GL_FALSE, glm::value_ptr(m.model));
      const auto* skinned = dynamic_cast<const SkinnedMeshRenderer*>(&r);
      // The last test also protects skin[0] below; a mesh that fails any of them is drawn
      // unskinned.
      const bool skin = skinned && r.mesh->skinned && !skinned->skin.empty();
      glUniform1i(mu.skinned, skin ? 1 : 0);
      if (skin) {
        // Matrices past kMaxJoints are not sent, since the shader's array has a fixed size.
        const GLsizei n = static_cast<GLsizei>(std::min<size_t>(skinned->skin.size(), kMaxJoints));
        glUniformMatrix4fv(mu.skin, n, GL_FALSE, glm::value_ptr(skinned->skin[0]));
      }
      glUniform4fv(mu.color, 1, glm::value_ptr(r.color));
      glUniform1i(mu.lit, r.lit ? 1 : 0);
      glDrawElements(GL_TRIANGLES, b.indexCount, GL_UNSIGNED_INT, nullptr);
      ++stats.drawCalls;
    }
    glBindVertexArray(0);
    // Sprites and blits count on the depth test being off.
    glDisable(GL_DEPTH_TEST);
  }

  // The ui list is rebuilt for each canvas, so a canvas must be lent room, built and drawn before
  // the next one starts.
  void DrawCanvas(const Canvas& canvas, glm::ivec2 size, Stats& stats) {
    const CanvasView v = ViewOf(canvas, size);
    ui.font = font;
    LendRoom(ui);
    ui.BuildCanvas(canvas);
    Draw(ui, glm::ortho(v.left, v.right, v.bottom, v.top, -1.0f, 1.0f), stats);
  }
};

GlDevice::GlDevice() : impl_(std::make_unique<Impl>()) {}
// Defined here because deleting Impl needs its full type. It frees no GL objects; call Shutdown
// first.
GlDevice::~GlDevice() = default;

// The pointer is kept, not the font, so the font must outlive its use here. Shutdown clears it,
// and it has to be set again before text is drawn after a new Init.
void GlDevice::SetFont(const Font* font) {
  impl_->font = font;
  impl_->world.font = font;
  impl_->ui.font = font;
}

// Returns false if a program fails to build. The context's device is then not set, and Shutdown
// can free the programs that did link.
bool GlDevice::Init(bool gles, RenderContext& render) {
  Impl& d = *impl_;
  d.render = &render;
  const std::string prefix = gles ? "#version 300 es\n" : "#version 330 core\n";
  d.versionLine = prefix;
  d.spriteProgram = Link(prefix, kSpriteVs, kSpriteFs, "Sprites/Default");
  d.copyProgram = Link(prefix, kBlitVs, kCopyFs, "Hidden/BlitCopy");
  d.sharpProgram = Link(prefix, kBlitVs, kBilinearSharpFs, "Hidden/BilinearSharp");
  d.meshProgram = Link(prefix, kMeshVs, kMeshFs, "Meshes/Lit");
  if (!d.spriteProgram || !d.copyProgram || !d.sharpProgram || !d.meshProgram) return false;
  auto mesh = [&](const char* name) { return glGetUniformLocation(d.meshProgram, name); };
  // In the order of the fields of MeshUniforms.
  d.mu = {mesh("uViewProj"), mesh("uModel"), mesh("uSkin"), mesh("uSkinned"), mesh("uColor"),
          mesh("uLightDir"), mesh("uLightColor"), mesh("uAmbient"), mesh("uBands"), mesh("uLit")};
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
  // Recorded in the vertex array bound above, so Draw gets its index buffer just by binding vao.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
  const GLsizei stride = sizeof(SpriteVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SpriteVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SpriteVertex, u)));
  glEnableVertexAttribArray(2);
  // Normalised: colour bytes 0 to 255 reach the shader as 0 to 1.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(SpriteVertex, color)));
  glBindVertexArray(0);
  glGenVertexArrays(1, &d.blitVao);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // Set last, so the context never points to a device that failed to start.
  render.device = this;
  return true;
}

void GlDevice::Shutdown() {
  Impl& d = *impl_;
  // If another device has since taken over the context, its pool and pointer are left alone.
  if (d.render && d.render->device == this) {
    // The pool is cleared while the context still points to this device, so whatever it releases
    // can go through it.
    d.render->ClearPool();
    d.render->device = nullptr;
  }
  for (auto& t : d.textures)
    if (t.id) glDeleteTextures(1, &t.id);
  d.textures.clear();
  d.ForgetFences();
  GLuint bufs[2] = {d.vbo, d.ibo};
  // GL ignores names that are 0, so this also works after an Init that failed early.
  glDeleteBuffers(2, bufs);
  GLuint vaos[2] = {d.vao, d.blitVao};
  glDeleteVertexArrays(2, vaos);
  for (auto& [id, b] : d.meshBuffers) {
    GLuint mb[2] = {b.vbo, b.ibo};
    glDeleteBuffers(2, mb);
    glDeleteVertexArrays(1, &b.vao);
  }
  d.meshBuffers.clear();
  for (GLuint p : {d.spriteProgram, d.copyProgram, d.sharpProgram, d.meshProgram})
    if (p) glDeleteProgram(p);
  // The screen framebuffer is set from outside and not owned here, so it isn't deleted and
  // outlasts the reset.
  const GLuint screen = d.screenFramebuffer;
  d = Impl{};
  d.screenFramebuffer = screen;
}

// Only stored; it counts from the next time the screen is bound.
void GlDevice::SetScreenFramebuffer(uint32_t framebuffer) { impl_->screenFramebuffer = framebuffer; }

// Clears the target, draws the camera's sprites, meshes and own canvases in that order, and then
// sorts out what is left for DrawOverlay. A null target means the screen. Each call replaces the
// overlay list, so DrawOverlay gets the one from the last camera drawn.
void GlDevice::DrawCamera(Scene& scene, Camera& camera, RenderTexture* target) {
  Impl& d = *impl_;
  const glm::ivec2 size = d.BindTarget(target, screen_);
  const glm::vec4 bg = camera.backgroundColor;
  glClearColor(bg.r, bg.g, bg.b, bg.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  // The lower bound of 1 avoids a division by zero for a target with no height.
  const float aspect = static_cast<float>(size.x) / static_cast<float>(std::max(size.y, 1));
  // Comes before BuildWorld so that the quads go straight into mapped memory; Draw below ends the
  // loan.
  d.LendRoom(d.world);
  d.world.BuildWorld(scene, camera);
  const glm::mat4 viewProj = camera.projectionMatrix(aspect) * camera.viewMatrix();
  d.Draw(d.world, viewProj, stats_);
  d.DrawMeshes(d.world, viewProj, stats_);

  d.overlay.clear();
  std::vector<const Canvas*>& cams = d.overlay;  // reuse: camera canvases first, then kept as overlays
  for (const Canvas* c : d.world.canvases()) cams.push_back(c);
  // By sorting order, ties in creation order. Insertion sort: a handful of canvases,
  // and std::stable_sort would take a buffer from the heap every frame.
  for (size_t i = 1; i < cams.size(); ++i) {
    const Canvas* c = cams[i];
    size_t j = i;
    // Strictly greater, so a canvas stops behind its equals: orders 5, 2, 2 end up as the second,
    // the third, then the first.
    for (; j > 0 && cams[j - 1]->sortingOrder > c->sortingOrder; --j) cams[j] = cams[j - 1];
    cams[j] = c;
  }
  for (const Canvas* c : cams) {
    if (c->renderMode == Canvas::RenderMode::ScreenSpaceCamera && c->worldCamera.Get() == &camera)
      d.DrawCanvas(*c, size, stats_);
  }
  // What stays is the overlay canvases and the camera canvases that name no camera. Those tied to
  // a camera are left to that camera's own DrawCamera.
  std::erase_if(cams, [&](const Canvas* c) {
    return c->renderMode == Canvas::RenderMode::WorldSpace ||
           (c->renderMode == Canvas::RenderMode::ScreenSpaceCamera && c->worldCamera.Get());
  });
}

// Draws at the screen's own size, whatever target the cameras used. The list is emptied
// afterwards, so a second call draws nothing until a camera has run again.
void GlDevice::DrawOverlay(Scene&) {
  Impl& d = *impl_;
  if (d.overlay.empty()) return;
  const glm::ivec2 size = d.BindTarget(nullptr, screen_);
  for (const Canvas* c : d.overlay) d.DrawCanvas(*c, size, stats_);
  d.overlay.clear();
}

// Call before the frame's first draw. A frame that follows one without sprite writes keeps the
// same section, as there is nothing new to fence.
void GlDevice::BeginFrame() {
  stats_ = {};
  Impl& d = *impl_;
  if (d.sectionUsed > 0) d.NextSection();  // a frame a section: its draws are fenced together
}

void GlDevice::ClearScreen() {
  impl_->BindTarget(nullptr, screen_);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Skips the overlay list and draws at once, so the canvas may come from another scene, such as the
// one FrameStatsOverlay lays out.
void GlDevice::DrawScreenCanvas(const Canvas& canvas) {
  Impl& d = *impl_;
  d.DrawCanvas(canvas, d.BindTarget(nullptr, screen_), stats_);
}

// Copies src over all of dst, or the screen if dst is null. Source coordinates are uv * scale +
// offset: scale (1, 1) with offset (0, 0) takes the whole picture, and (1, -1) with (0, 1) turns
// it upside down.
void GlDevice::Blit(RenderTexture* src, RenderTexture* dst, const Material* material, glm::vec2 scale,
                    glm::vec2 offset) {
  Impl& d = *impl_;
  if (!src) return;
  // Before BindTarget, because creating the source binds its framebuffer and would replace the
  // destination.
  d.EnsureTarget(*src);
  const glm::ivec2 size = d.BindTarget(dst, screen_);
  (void)size;
  // Chosen by the shader's name; any other material, or none, gets the plain copy.
  const bool sharp = material && material->shader && material->shader->name == "Hidden/BilinearSharp";
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src->deviceTexture);
  // Set on every blit, since BlitToRect may have left this texture on point filtering.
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
  // Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), one triangle that covers the
  // target; the parts outside are clipped.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  ++stats_.blits;
}

// Shows all of src in part of the screen. rect is x, y, width and height in pixels, with y counted
// from the bottom as in GL.
void GlDevice::BlitToRect(RenderTexture* src, glm::ivec4 rect, glm::vec4 clear) {
  Impl& d = *impl_;
  if (!src) return;
  d.EnsureTarget(*src);
  d.BindTarget(nullptr, screen_);
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  // Clearing ignores the viewport, so the margins around rect get the clear colour too.
  glClear(GL_COLOR_BUFFER_BIT);
  // The covering triangle fills the viewport, so this alone confines the picture to rect.
  glViewport(rect.x, rect.y, rect.z, rect.w);
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src->deviceTexture);
  // Source texels stay hard-edged blocks here, whatever filter src asks for.
  ApplyFilter(FilterMode::Point);
  glUseProgram(d.copyProgram);
  glUniform4f(d.copyScaleOffset, 1, 1, 0, 0);
  glUniform1i(d.copyTex, 0);
  glBindVertexArray(d.blitVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glViewport(0, 0, screen_.x, screen_.y);
  ++stats_.blits;
}

// Zeroing the handles makes a second call harmless and lets EnsureTarget build the target afresh,
// at its current size, on the next use.
void GlDevice::ReleaseRenderTexture(RenderTexture& rt) {
  if (rt.deviceFramebuffer) glDeleteFramebuffers(1, &rt.deviceFramebuffer);
  if (rt.deviceTexture) glDeleteTextures(1, &rt.deviceTexture);
  if (rt.deviceDepth) glDeleteRenderbuffers(1, &rt.deviceDepth);
  rt.deviceFramebuffer = rt.deviceTexture = rt.deviceDepth = 0;
}

// Runs the vertex shader that DrawMeshes uses and reads back its world positions, one per vertex
// in mesh order. An empty mesh succeeds with an empty result; on a failed link or mapping out is
// empty and the result false. It links a program on each call, so it is costly.
bool GlDevice::SkinnedPositions(const Mesh& mesh, const std::vector<glm::mat4>& skin, const glm::mat4& model,
                                std::vector<glm::vec3>& out) {
  Impl& d = *impl_;
  out.clear();
  if (mesh.vertices.empty()) return true;
  GLuint program = Link(d.versionLine, kMeshVs, kMeshFs, "Meshes/Lit (feedback)", "vWorld");
  if (!program) return false;
  glUseProgram(program);
  const glm::mat4 identity(1);
  // The projection doesn't matter, as nothing is rasterised.
  glUniformMatrix4fv(glGetUniformLocation(program, "uViewProj"), 1, GL_FALSE, glm::value_ptr(identity));
  glUniformMatrix4fv(glGetUniformLocation(program, "uModel"), 1, GL_FALSE, glm::value_ptr(model));
  glUniform1i(glGetUniformLocation(program, "uSkinned"), skin.empty() ? 0 : 1);
  if (!skin.empty())
    glUniformMatrix4fv(glGetUniformLocation(program, "uSkin"),
                       static_cast<GLsizei>(std::min<size_t>(skin.size(), kMaxJoints)), GL_FALSE,
                       glm::value_ptr(skin[0]));
  d.BuffersFor(mesh);  // binds its vertex array
  GLuint tfb = 0;
  glGenBuffers(1, &tfb);
  // vWorld is captured tightly packed, 12 bytes a vertex: 1200 bytes for 100 vertices.
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(glm::vec3));
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, tfb);
  glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, bytes, nullptr, GL_STATIC_READ);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, tfb);
  glEnable(GL_RASTERIZER_DISCARD);
  glBeginTransformFeedback(GL_POINTS);
  // Drawn as points without the index buffer, so a vertex shared by several triangles is captured
  // once.
  glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(mesh.vertices.size()));
  glEndTransformFeedback();
  glDisable(GL_RASTERIZER_DISCARD);
  bool ok = false;
  if (const void* p = glMapBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, bytes, GL_MAP_READ_BIT)) {
    out.resize(mesh.vertices.size());
    std::memcpy(out.data(), p, static_cast<size_t>(bytes));
    glUnmapBuffer(GL_TRANSFORM_FEEDBACK_BUFFER);
    ok = true;
  }
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  glDeleteBuffers(1, &tfb);
  glBindVertexArray(0);
  glDeleteProgram(program);
  // glGetError reports errors not yet read, so one raised by an earlier GL call also makes this
  // false.
  return ok && glGetError() == GL_NO_ERROR;
}

// Reads the screen when src is null. Rows come bottom first, as GL stores them, and src stays
// bound as the target afterwards.
bool GlDevice::ReadPixels(RenderTexture* src, std::vector<uint8_t>& rgba, int& width, int& height) {
  Impl& d = *impl_;
  const glm::ivec2 size = d.BindTarget(src, screen_);
  // The outputs are left untouched in this case.
  if (size.x <= 0 || size.y <= 0) return false;
  width = size.x;
  height = size.y;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  // Rows are written with no padding, to match the size of rgba.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return glGetError() == GL_NO_ERROR;
}

}  // namespace rr
