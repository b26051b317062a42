/*
 * Turns a binary glTF file into the engine's mesh, skeleton and clips, and writes such a model
 * back out as one. On loading, tinygltf parses the bytes, then the mesh, the skin and the
 * animations are read in that order, with vertex, index and key data fetched as checked floats.
 * The skin step reorders joints so that parents come first, and its lookup tables then renumber
 * the clips' targets and the vertices' joint numbers. A failed step fills an error string, and the
 * caller gets no model. Writing keeps joint numbers equal to node numbers, so it needs no
 * renumbering.
 */
#include "engine/render/Gltf.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <tiny_gltf.h>

#include "engine/core/Log.h"

namespace rr {
namespace {

namespace tg = tinygltf;

// Floats per element for an accessor type. Types not listed, such as the 2x2 and 3x3 matrices,
// give 0, which matches no size asked for here, so ReadAccessor refuses them.
int ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// Bytes per component, or 0 for a type not handled, which ReadAccessor also refuses. It must cover
// the same types as ReadComponent, because the bounds check and the read offsets both rest on this
// size.
int ComponentBytes(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// Decodes one component at p and trusts the caller to have checked the range. Normalized integers
// are scaled to 0..1 or -1..1, so an unsigned byte of 255 becomes 1.0; without the flag 255 stays
// 255, which joint numbers and indices depend on.
float ReadComponent(const unsigned char* p, int componentType, bool normalized) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      // Copied rather than read through a cast pointer, because p comes from a byte buffer and may
      // not be aligned for a float. The wider integers below do the same.
      std::memcpy(&f, p, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *p / 255.0f : *p;
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<int8_t>(*p);
      // The signed range is lopsided: -128 / 127 is about -1.008, so the result is clamped to -1.
      return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? v / 65535.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      // A float holds whole numbers exactly only up to 2^24. Vertex indices survive this because
      // ReadAccessor caps a primitive at 2^22 vertices, so each valid index is below that.
      return static_cast<float>(v);
    }
    default: return 0;
  }
}

// An accessor's elements as floats, `comps` per element. False (with a reason)
// when the accessor points outside its buffer or has an unexpected shape.
bool ReadAccessor(const tg::Model& m, int index, int comps, std::vector<float>& out, std::string& error) {
  if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) {
    error = "accessor " + std::to_string(index) + " does not exist";
    return false;
  }
  const tg::Accessor& a = m.accessors[static_cast<size_t>(index)];
  const int n = ComponentCount(a.type);
  const int bytes = ComponentBytes(a.componentType);
  // The shape must match what the caller will index by: out holds exactly count * comps floats
  // afterwards, and callers derive element counts by dividing its size.
  if (n != comps || bytes == 0) {
    error = "accessor " + std::to_string(index) + " has an unexpected type";
    return false;
  }
  // Far more than any model we draw: refuse before allocating for it.
  if (a.count > (size_t{1} << 22)) {
    error = "accessor " + std::to_string(index) + " has " + std::to_string(a.count) + " elements";
    return false;
  }
  out.assign(a.count * static_cast<size_t>(comps), 0.0f);
  if (a.bufferView < 0) return true;  // all zeros, as the format says
  if (static_cast<size_t>(a.bufferView) >= m.bufferViews.size()) {
    error = "accessor " + std::to_string(index) + " names a missing buffer view";
    return false;
  }
  const tg::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
  if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size()) {
    error = "buffer view " + std::to_string(a.bufferView) + " names a missing buffer";
    return false;
  }
  const std::vector<unsigned char>& data = m.buffers[static_cast<size_t>(v.buffer)].data;
  const size_t elem = static_cast<size_t>(bytes) * static_cast<size_t>(comps);
  // A stride of 0 means tightly packed. Otherwise the view interleaves several attributes, and the
  // stride is the distance between the starts of two elements.
  const size_t stride = v.byteStride ? v.byteStride : elem;
  const size_t start = v.byteOffset + a.byteOffset;
  if (a.count > 0) {
    // The last element needs only its own bytes, not a full stride. Three 12-byte vectors at
    // stride 24 end at start + 24 * 2 + 12 = start + 60. The count > 0 test above keeps count - 1
    // from wrapping around.
    const size_t end = start + stride * (a.count - 1) + elem;
    // The end has to lie inside both the real buffer and the view's declared part of it, since the
    // file may state a view longer than the data that came with it.
    if (end > data.size() || end > v.byteOffset + v.byteLength) {
      error = "accessor " + std::to_string(index) + " reads past its buffer";
      return false;
    }
  }
  for (size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = data.data() + start + i * stride;
    for (int c = 0; c < comps; ++c)
      out[i * static_cast<size_t>(comps) + static_cast<size_t>(c)] =
          ReadComponent(p + c * bytes, a.componentType, a.normalized);
  }
  return true;
}

// Lets a caller learn an attribute's width before reading it. An absent attribute arrives as index
// -1 and gives 0.
int AccessorComps(const tg::Model& m, int index) {
  if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) return 0;
  return ComponentCount(m.accessors[static_cast<size_t>(index)].type);
}

// The node's local transform as a joint's rest pose. Parts the node does not give keep JointPose's
// defaults. glTF stores a quaternion as x, y, z, w while the glm constructor takes w first, hence
// index 3 in front; normalizing removes rounding left by the file.
JointPose NodePose(const tg::Node& n) {
  JointPose p;
  if (n.translation.size() == 3) p.t = glm::vec3(n.translation[0], n.translation[1], n.translation[2]);
  if (n.rotation.size() == 4)
    p.r = glm::normalize(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                   static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3) p.s = glm::vec3(n.scale[0], n.scale[1], n.scale[2]);
  return p;
}

// Merges the triangle primitives of the file's first mesh into one vertex and index list. Joint
// numbers stored here are still the file's skin slots; Convert renumbers them once the skin has
// been read. On failure the mesh may be partly filled, and Convert drops it.
bool ReadMesh(const tg::Model& m, Mesh& mesh, std::string& error) {
  if (m.meshes.empty()) {
    error = "no mesh";
    return false;
  }
  for (const tg::Primitive& prim : m.meshes[0].primitives) {
    // A mode of -1 is tinygltf's unset value, and glTF's default mode is triangles. Lines, points,
    // strips and fans are passed over without an error.
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
    // Gives -1 for a missing attribute. Optional attributes are tested for that first, while
    // POSITION goes straight to ReadAccessor, which reports -1 as an accessor that does not exist,
    // so positions are required.
    auto attr = [&](const char* name) {
      auto it = prim.attributes.find(name);
      return it == prim.attributes.end() ? -1 : it->second;
    };
    std::vector<float> pos, nrm, col, jnt, wgt, idx;
    if (!ReadAccessor(m, attr("POSITION"), 3, pos, error)) return false;
    const size_t count = pos.size() / 3;
    if (attr("NORMAL") >= 0 && !ReadAccessor(m, attr("NORMAL"), 3, nrm, error)) return false;
    const int colorComps = AccessorComps(m, attr("COLOR_0"));
    // Colours may have three or four components. Any other width asks for 4 here and so fails
    // ReadAccessor's type check.
    if (attr("COLOR_0") >= 0 && !ReadAccessor(m, attr("COLOR_0"), colorComps == 3 ? 3 : 4, col, error)) return false;
    // Joints without weights, or weights without joints, leave the primitive unskinned.
    const bool skinned = attr("JOINTS_0") >= 0 && attr("WEIGHTS_0") >= 0;
    if (skinned && (!ReadAccessor(m, attr("JOINTS_0"), 4, jnt, error) ||
                    !ReadAccessor(m, attr("WEIGHTS_0"), 4, wgt, error)))
      return false;
    // The vertex loop below indexes these arrays by position count without further checks, so
    // their lengths must agree before it starts.
    if ((!nrm.empty() && nrm.size() != count * 3) || (skinned && (jnt.size() != count * 4 || wgt.size() != count * 4))) {
      error = "vertex attributes of different lengths";
      return false;
    }
    const int cc = colorComps == 3 ? 3 : 4;
    if (!col.empty() && col.size() != count * static_cast<size_t>(cc)) {
      error = "vertex colours of another length";
      return false;
    }
    // Indices in the file count from the start of their own primitive. If earlier primitives left
    // 24 vertices here, index 0 of this one becomes 24.
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
    for (size_t i = 0; i < count; ++i) {
      MeshVertex v;
      v.position = {pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]};
      if (!nrm.empty()) v.normal = {nrm[i * 3], nrm[i * 3 + 1], nrm[i * 3 + 2]};
      if (!col.empty()) {
        const float* c = &col[i * static_cast<size_t>(cc)];
        v.color = glm::vec4(c[0], c[1], c[2], cc == 4 ? c[3] : 1.0f);
      }
      if (skinned) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
          const float j = jnt[i * 4 + static_cast<size_t>(k)];
          const float w = wgt[i * 4 + static_cast<size_t>(k)];
          // Checked while still a float, because the narrowing to uint8_t below would otherwise
          // wrap a large number into some other joint. Slots of zero weight are checked too.
          if (j < 0 || j >= kMaxJoints) {
            error = "a vertex names joint " + std::to_string(static_cast<int>(j));
            return false;
          }
          v.joints[static_cast<size_t>(k)] = static_cast<uint8_t>(j);
          v.weights[k] = std::max(w, 0.0f);
          sum += v.weights[k];
        }
        // Weights are scaled to sum to 1: 0.5 and 0.25 become about 0.667 and 0.333. When none is
        // above zero, the vertex follows its first named joint fully, which also avoids a division
        // by zero.
        if (sum > 0) v.weights /= sum;
        else v.weights = {1, 0, 0, 0};
      }
      mesh.vertices.push_back(v);
    }
    if (prim.indices >= 0) {
      if (!ReadAccessor(m, prim.indices, 1, idx, error)) return false;
    } else {
      // Without indices the vertices are taken in order, three to a triangle, so both kinds go
      // through the same checks below.
      idx.resize(count);
      for (size_t i = 0; i < count; ++i) idx[i] = static_cast<float>(i);
    }
    if (idx.size() % 3 != 0) {
      error = "a triangle list whose length is not a multiple of 3";
      return false;
    }
    for (float f : idx) {
      const auto i = static_cast<uint32_t>(f);
      // Compared with this primitive's own count, before base is added; afterwards a bad index
      // could land on a vertex of another primitive.
      if (f < 0 || i >= count) {
        error = "an index past the vertices";
        return false;
      }
      mesh.indices.push_back(base + i);
    }
    mesh.skinned = mesh.skinned || skinned;
  }
  if (mesh.vertices.empty() || mesh.indices.empty()) {
    error = "the mesh has no triangles";
    return false;
  }
  mesh.MarkChanged();
  return true;
}

// The skin's joints, parents first; `order` maps the file's joint slots to ours.
bool ReadSkin(const tg::Model& m, Skeleton& skel, std::vector<int>& slotToJoint, std::map<int, int>& nodeToJoint,
              std::string& error) {
  // A file without a skin is fine for a rigid mesh. The tables stay empty, so ReadClips then finds
  // no joint to animate, and Convert refuses the model only if the mesh is skinned.
  if (m.skins.empty()) return true;
  const tg::Skin& skin = m.skins[0];
  const size_t n = skin.joints.size();
  if (n == 0 || n > static_cast<size_t>(kMaxJoints)) {
    error = "a skin of " + std::to_string(n) + " joints (1 to " + std::to_string(kMaxJoints) + " drawn)";
    return false;
  }
  // glTF nodes list their children but not their parent, so the upward links are built here. A
  // node that nobody lists keeps -1 and counts as a root.
  std::vector<int> parentOfNode(m.nodes.size(), -1);
  for (size_t i = 0; i < m.nodes.size(); ++i)
    for (int c : m.nodes[i].children)
      if (c >= 0 && static_cast<size_t>(c) < m.nodes.size()) parentOfNode[static_cast<size_t>(c)] = static_cast<int>(i);
  // Tells whether a node is a joint and which slot of the skin's list it holds. Vertices refer to
  // slots, while animations refer to nodes.
  std::map<int, int> slotOfNode;
  for (size_t s = 0; s < n; ++s) {
    const int node = skin.joints[s];
    if (node < 0 || static_cast<size_t>(node) >= m.nodes.size()) {
      error = "a skin joint names a missing node";
      return false;
    }
    slotOfNode[node] = static_cast<int>(s);
  }
  std::vector<float> ibm;
  if (skin.inverseBindMatrices >= 0) {
    // The matrices are optional; without them the joints keep their default inverseBind. Extra
    // ones are ignored, but each slot needs its own 16 floats.
    if (!ReadAccessor(m, skin.inverseBindMatrices, 16, ibm, error)) return false;
    if (ibm.size() < n * 16) {
      error = "too few inverse bind matrices";
      return false;
    }
  }
  // Parents before children: repeatedly take joints whose joint parent is placed.
  slotToJoint.assign(n, -1);
  std::vector<bool> placed(n, false);
  // With no loop, each pass places at least one more joint until all are in, so n passes are
  // enough. For a chain A, B, C listed as C, B, A, the passes place A, then B, then C, and
  // slotToJoint ends as 2, 1, 0.
  for (size_t pass = 0; pass < n; ++pass) {
    for (size_t s = 0; s < n; ++s) {
      if (placed[s]) continue;
      // Climbs past nodes that are not joints, so a joint under a plain grouping node still gets
      // its nearest joint ancestor as parent.
      int parentNode = parentOfNode[static_cast<size_t>(skin.joints[s])];
      while (parentNode >= 0 && !slotOfNode.count(parentNode)) parentNode = parentOfNode[static_cast<size_t>(parentNode)];
      int parentJoint = -1;
      if (parentNode >= 0) {
        const int ps = slotOfNode[parentNode];
        // The parent has no number yet, so the joint waits for a later pass.
        if (!placed[static_cast<size_t>(ps)]) continue;
        parentJoint = slotToJoint[static_cast<size_t>(ps)];
      }
      Skeleton::Joint j;
      const tg::Node& node = m.nodes[static_cast<size_t>(skin.joints[s])];
      j.name = node.name;
      j.parent = parentJoint;
      j.rest = NodePose(node);
      // Both glTF and glm keep matrices column by column, so the 16 floats are copied without
      // transposing. The source index is the file's slot s, not the new joint number.
      if (!ibm.empty()) std::memcpy(&j.inverseBind[0][0], &ibm[s * 16], 16 * sizeof(float));
      // Taken before the push_back, so the current size is the index the joint is about to get.
      slotToJoint[s] = static_cast<int>(skel.joints.size());
      nodeToJoint[skin.joints[s]] = slotToJoint[s];
      skel.joints.push_back(j);
      placed[s] = true;
    }
  }
  // Joints whose parents wait on each other are never placed, which leaves the skeleton short of
  // n.
  if (skel.joints.size() != n) {
    error = "the skin's joints form a loop";
    return false;
  }
  return true;
}

// Converts the animations to clips whose channels name skeleton joints, so nodeToJoint must
// already be filled by ReadSkin. An animation with no usable channel still yields a clip, which
// keeps clip numbers in step with the file.
bool ReadClips(const tg::Model& m, const std::map<int, int>& nodeToJoint, std::vector<AnimationClip>& clips,
               std::string& error) {
  for (const tg::Animation& a : m.animations) {
    AnimationClip clip;
    clip.name = a.name;
    for (const tg::AnimationChannel& c : a.channels) {
      auto joint = nodeToJoint.find(c.target_node);
      if (joint == nodeToJoint.end()) continue;  // animates something that is not a joint
      if (c.sampler < 0 || static_cast<size_t>(c.sampler) >= a.samplers.size()) {
        error = "animation '" + a.name + "' names a missing sampler";
        return false;
      }
      const tg::AnimationSampler& s = a.samplers[static_cast<size_t>(c.sampler)];
      AnimationClip::Channel ch;
      ch.joint = joint->second;
      int comps = 3;
      if (c.target_path == "rotation") {
        ch.path = AnimationClip::Path::Rotation;
        comps = 4;
      } else if (c.target_path == "translation") {
        ch.path = AnimationClip::Path::Translation;
      } else if (c.target_path == "scale") {
        ch.path = AnimationClip::Path::Scale;
      } else {
        continue;  // morph weights: not drawn
      }
      std::vector<float> times, values;
      if (!ReadAccessor(m, s.input, 1, times, error) || !ReadAccessor(m, s.output, comps, values, error)) return false;
      const bool cubic = s.interpolation == "CUBICSPLINE";
      const size_t per = cubic ? 3 : 1;  // in-tangent, value, out-tangent
      // Two rotation keys need 2 * 4 = 8 floats, or 2 * 3 * 4 = 24 for a cubic spline with its
      // tangents. Times must not go backwards, though equal neighbours pass; being sorted is also
      // what makes times.back() the channel's end below.
      if (times.empty() || values.size() != times.size() * per * static_cast<size_t>(comps) ||
          !std::is_sorted(times.begin(), times.end())) {
        error = "animation '" + a.name + "' has keys that do not line up";
        return false;
      }
      ch.step = s.interpolation == "STEP";
      ch.times = times;
      for (size_t k = 0; k < times.size(); ++k) {
        // For cubic keys this steps over the in-tangent. Key 1 of a cubic rotation starts at (1 *
        // 3 + 1) * 4 = 16. The tangents are dropped and only the key values are kept.
        const float* v = &values[(k * per + (cubic ? 1 : 0)) * static_cast<size_t>(comps)];
        // Translation and scale use three components and leave w at 0.
        ch.values.emplace_back(v[0], v[1], v[2], comps == 4 ? v[3] : 0.0f);
      }
      // The clip lasts as long as its longest channel; shorter channels simply end earlier.
      clip.duration = std::max(clip.duration, times.back());
      clip.channels.push_back(std::move(ch));
    }
    clips.push_back(std::move(clip));
  }
  return true;
}

// Runs the three readers in the order their tables require: ReadSkin fills nodeToJoint before
// ReadClips uses it. The model is moved into the result only at the end, so an early return
// carries the error and no model.
GltfResult Convert(const tg::Model& m) {
  GltfResult r;
  auto model = std::make_shared<Model>();
  model->mesh = std::make_shared<Mesh>();
  std::vector<int> slotToJoint;
  std::map<int, int> nodeToJoint;
  if (!ReadMesh(m, *model->mesh, r.error) || !ReadSkin(m, model->skeleton, slotToJoint, nodeToJoint, r.error) ||
      !ReadClips(m, nodeToJoint, model->clips, r.error))
    return r;
  if (model->mesh->skinned) {
    if (slotToJoint.empty()) {
      r.error = "a skinned mesh without a skin";
      return r;
    }
    for (MeshVertex& v : model->mesh->vertices)
      for (auto& j : v.joints) {
        // ReadMesh only checked against kMaxJoints, as the skin was not known then. The real skin
        // may have fewer joints, and the lookup below needs a slot that exists.
        if (j >= slotToJoint.size()) {
          r.error = "a vertex names a joint past the skin";
          return r;
        }
        // From file slot to skeleton joint: with slotToJoint at 2, 1, 0, a vertex on slot 0 moves
        // to joint 2. This must run exactly once per vertex, as a second pass would map joint
        // numbers as if they were slots.
        j = static_cast<uint8_t>(slotToJoint[j]);
      }
  }
  r.model = std::move(model);
  return r;
}

// Appends raw data as a buffer view with one accessor over it; returns the accessor.
template <class T>
int AddAccessor(tg::Model& m, const std::vector<T>& data, int componentType, int type, size_t count, int target,
                bool normalized = false, std::vector<double> minValues = {}, std::vector<double> maxValues = {}) {
  // Everything shares buffer 0, which must exist before the first call. The padding starts each
  // view on a multiple of 4, as 4-byte components need: a buffer of 5 bytes gets three zeros and
  // the view begins at 8.
  std::vector<unsigned char>& buf = m.buffers[0].data;
  while (buf.size() % 4 != 0) buf.push_back(0);
  tg::BufferView view;
  view.buffer = 0;
  view.byteOffset = buf.size();
  view.byteLength = data.size() * sizeof(T);
  view.target = target;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  buf.insert(buf.end(), bytes, bytes + view.byteLength);
  m.bufferViews.push_back(view);
  tg::Accessor a;
  a.bufferView = static_cast<int>(m.bufferViews.size()) - 1;
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  a.normalized = normalized;
  a.minValues = std::move(minValues);
  a.maxValues = std::move(maxValues);
  m.accessors.push_back(a);
  return static_cast<int>(m.accessors.size()) - 1;
}

}  // namespace

// Builds a glTF scene from the model and returns it as binary bytes. The mesh pointer must be set.
// Each channel's joint must be an index into the skeleton, because it is written unchanged as a
// node number.
std::vector<uint8_t> WriteGlb(const Model& model) {
  tg::Model m;
  m.asset.version = "2.0";
  m.asset.generator = "rungrush assetgen";
  m.buffers.resize(1);
  const Mesh& mesh = *model.mesh;
  const size_t n = mesh.vertices.size();
  std::vector<float> pos, nrm, col, wgt;
  std::vector<uint8_t> jnt;
  // glTF requires the bounds of the POSITION accessor. They start inverted so that the first
  // vertex replaces both ends.
  std::vector<double> lo(3, 1e30), hi(3, -1e30);
  for (const MeshVertex& v : mesh.vertices) {
    for (int k = 0; k < 3; ++k) {
      pos.push_back(v.position[k]);
      nrm.push_back(v.normal[k]);
      lo[static_cast<size_t>(k)] = std::min(lo[static_cast<size_t>(k)], static_cast<double>(v.position[k]));
      hi[static_cast<size_t>(k)] = std::max(hi[static_cast<size_t>(k)], static_cast<double>(v.position[k]));
    }
    for (int k = 0; k < 4; ++k) {
      col.push_back(v.color[k]);
      wgt.push_back(v.weights[k]);
      jnt.push_back(v.joints[static_cast<size_t>(k)]);
    }
  }
  tg::Primitive prim;
  prim.mode = TINYGLTF_MODE_TRIANGLES;
  prim.attributes["POSITION"] = AddAccessor(m, pos, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n,
                                            TINYGLTF_TARGET_ARRAY_BUFFER, false, lo, hi);
  prim.attributes["NORMAL"] =
      AddAccessor(m, nrm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n, TINYGLTF_TARGET_ARRAY_BUFFER);
  prim.attributes["COLOR_0"] =
      AddAccessor(m, col, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n, TINYGLTF_TARGET_ARRAY_BUFFER);
  // A mesh marked as skinned but lacking a skeleton is written as a rigid one, because joint
  // attributes would have no skin to refer to.
  const bool skinned = mesh.skinned && !model.skeleton.joints.empty();
  if (skinned) {
    prim.attributes["JOINTS_0"] = AddAccessor(m, jnt, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, n,
                                              TINYGLTF_TARGET_ARRAY_BUFFER);
    prim.attributes["WEIGHTS_0"] =
        AddAccessor(m, wgt, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  prim.indices = AddAccessor(m, mesh.indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                             mesh.indices.size(), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  tg::Mesh gm;
  gm.name = "Body";
  gm.primitives.push_back(prim);
  m.meshes.push_back(gm);

  tg::Scene scene;
  const Skeleton& sk = model.skeleton;
  // Joints are nodes 0..n-1 in skeleton order; the mesh node comes after them.
  for (const Skeleton::Joint& j : sk.joints) {
    tg::Node node;
    node.name = j.name;
    node.translation = {j.rest.t.x, j.rest.t.y, j.rest.t.z};
    node.rotation = {j.rest.r.x, j.rest.r.y, j.rest.r.z, j.rest.r.w};
    // Scale is written only when it differs from 1, which is glTF's default for an absent one.
    if (j.rest.s != glm::vec3(1)) node.scale = {j.rest.s.x, j.rest.s.y, j.rest.s.z};
    m.nodes.push_back(node);
  }
  // A second loop, because a parent's node has to exist before a child is added to it. Joints
  // without a parent become scene roots.
  for (size_t i = 0; i < sk.joints.size(); ++i) {
    const int parent = sk.joints[i].parent;
    if (parent >= 0) {
      m.nodes[static_cast<size_t>(parent)].children.push_back(static_cast<int>(i));
    } else {
      scene.nodes.push_back(static_cast<int>(i));
    }
  }
  tg::Node meshNode;
  meshNode.name = "Body";
  meshNode.mesh = 0;
  if (skinned) {
    tg::Skin skin;
    std::vector<float> ibm;
    for (const Skeleton::Joint& j : sk.joints) {
      // The address difference gives the joint's index, which works only while j is a reference
      // into the vector. Slot, joint and node numbers are therefore equal, and the vertices' joint
      // numbers can be written as they are.
      skin.joints.push_back(static_cast<int>(&j - sk.joints.data()));
      const float* f = &j.inverseBind[0][0];
      ibm.insert(ibm.end(), f, f + 16);
    }
    // Target 0 marks data that is neither a vertex nor an index buffer; the animation data below
    // uses it too.
    skin.inverseBindMatrices =
        AddAccessor(m, ibm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, sk.joints.size(), 0);
    if (!scene.nodes.empty()) skin.skeleton = scene.nodes.front();
    m.skins.push_back(skin);
    meshNode.skin = 0;
  }
  m.nodes.push_back(meshNode);
  scene.nodes.push_back(static_cast<int>(m.nodes.size()) - 1);
  m.scenes.push_back(scene);
  m.defaultScene = 0;

  for (const AnimationClip& clip : model.clips) {
    tg::Animation a;
    a.name = clip.name;
    for (const AnimationClip::Channel& ch : clip.channels) {
      const bool rot = ch.path == AnimationClip::Path::Rotation;
      const int comps = rot ? 4 : 3;
      std::vector<float> values;
      for (const glm::vec4& v : ch.values)
        for (int k = 0; k < comps; ++k) values.push_back(v[k]);
      tg::AnimationSampler s;
      // glTF requires the time accessor to state its smallest and largest value. The keys are
      // taken to be in rising order, so the first and last give them.
      const float t0 = ch.times.empty() ? 0 : ch.times.front(), t1 = ch.times.empty() ? 0 : ch.times.back();
      s.input = AddAccessor(m, ch.times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, ch.times.size(), 0, false,
                            {t0}, {t1});
      s.output = AddAccessor(m, values, TINYGLTF_COMPONENT_TYPE_FLOAT, rot ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3,
                             ch.values.size(), 0);
      // Cubic curves lost their tangents on loading, so a clip that came from one is written back
      // as linear.
      s.interpolation = ch.step ? "STEP" : "LINEAR";
      a.samplers.push_back(s);
      tg::AnimationChannel c;
      c.sampler = static_cast<int>(a.samplers.size()) - 1;
      c.target_node = ch.joint;
      c.target_path = rot ? "rotation" : ch.path == AnimationClip::Path::Translation ? "translation" : "scale";
      a.channels.push_back(c);
    }
    m.animations.push_back(a);
  }
  // Rounds the length up to a multiple of 4, as a binary glTF chunk requires: 5 becomes (5 + 3) /
  // 4 * 4 = 8, and 8 stays 8.
  m.buffers[0].data.resize((m.buffers[0].data.size() + 3) / 4 * 4, 0);

  tg::TinyGLTF writer;
  std::ostringstream out;
  // The two flags turn pretty printing off and the binary container on.
  writer.WriteGltfSceneToStream(&m, out, false, true);
  const std::string bytes = out.str();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The size test comes first because the header of a binary glTF file alone takes 12 bytes. If the
// parser fails without a message, a general one is used, so the caller still has a reason to show.
GltfResult LoadGltfFromMemory(const std::vector<uint8_t>& bytes) {
  GltfResult r;
  if (bytes.size() < 12) {
    r.error = "not a binary glTF file";
    return r;
  }
  tg::TinyGLTF loader;
  tg::Model m;
  std::string err, warn;
  if (!loader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()))) {
    r.error = err.empty() ? "not a binary glTF file" : err;
    return r;
  }
  return Convert(m);
}

// Reads the whole file and leaves the parsing to LoadGltfFromMemory, putting the path in front of
// its error so that a log line tells which file failed.
GltfResult LoadGltf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {nullptr, "cannot open " + path};
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  GltfResult r = LoadGltfFromMemory(bytes);
  if (!r) r.error = path + ": " + r.error;
  return r;
}

}  // namespace rr
