/*
 * Builds box meshes and turns animation clips into the matrices that deform a skinned mesh. A pose
 * usually starts from RestPose, is overwritten by SampleClip where the clip has channels, may be
 * mixed by BlendPoses, and ends in SkinMatrices. Poses and matrices are matched to joints by
 * index, so they must belong to the same skeleton. Callers own the output vectors, whose storage
 * can be reused from frame to frame.
 */
#include "engine/render/Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace rr {

namespace {
std::atomic<uint32_t> nextMeshId{1};

// Applied right to left: scale, then rotation, then translation, so the offset is neither scaled
// nor turned by the joint's own values.
glm::mat4 Compose(const JointPose& p) {
  return glm::translate(glm::mat4(1), p.t) * glm::mat4_cast(p.r) * glm::scale(glm::mat4(1), p.s);
}

// Index of the last key at or before t (0 before the first).
size_t KeyBefore(const std::vector<float>& times, float t) {
  // upper_bound finds the first key later than t, and the one before it is wanted. With keys 0, 1,
  // 2 and t = 1 it finds index 2, so the result is 1; among equal times the last key wins.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  return it == times.begin() ? 0 : static_cast<size_t>(it - times.begin()) - 1;
}
}  // namespace

Mesh::Mesh() : id_(nextMeshId++) {}

void Mesh::AppendBox(Mesh& mesh, glm::vec3 center, glm::vec3 size, glm::vec4 color, int joint) {
  const glm::vec3 h = size * 0.5f;
  // Each face gets its own four corners so that the shading stays flat.
  static const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const glm::vec3& n : normals) {
    const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    // u is an axis perpendicular to n, so u × v comes back to n; that fixes the winding of the
    // corners around the outward normal.
    const glm::vec3 v = glm::cross(n, u);
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
    const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const glm::vec2& c : corners) {
      MeshVertex vx;
      // For size (2, 4, 6) h is (1, 2, 3). On the +x face u is +y and v is +z, so corner (-1, -1)
      // lies at center + (1, -2, -3).
      vx.position = center + h * (n + c.x * u + c.y * v);
      vx.normal = n;
      vx.color = color;
      vx.joints = {static_cast<uint8_t>(joint), 0, 0, 0};
      vx.weights = {1, 0, 0, 0};
      mesh.vertices.push_back(vx);
    }
    // Counter-clockwise seen from outside.
    const bool ccw = glm::dot(glm::cross(u, v), n) > 0;
    const uint32_t a[6] = {0, 1, 2, 0, 2, 3};
    const uint32_t b[6] = {0, 2, 1, 0, 3, 2};
    for (uint32_t i : ccw ? a : b) mesh.indices.push_back(base + i);
  }
  // The box is appended to whatever the mesh holds, so the version must move for a device to
  // upload the longer buffers.
  mesh.MarkChanged();
}

int Skeleton::Find(const std::string& name) const {
  for (size_t i = 0; i < joints.size(); ++i)
    if (joints[i].name == name) return static_cast<int>(i);
  return -1;
}

const AnimationClip* Model::FindClip(const std::string& name) const {
  for (const AnimationClip& c : clips)
    if (c.name == name) return &c;
  return nullptr;
}

void RestPose(const Skeleton& skeleton, Pose& out) {
  out.resize(skeleton.joints.size());
  for (size_t i = 0; i < skeleton.joints.size(); ++i) out[i] = skeleton.joints[i].rest;
}

void SampleClip(const AnimationClip& clip, float time, bool loop, Pose& pose) {
  float t = time;
  if (clip.duration > 0) {
    if (loop) {
      t = std::fmod(t, clip.duration);
      // fmod keeps the sign of its input: with a duration of 2, time -0.5 stays -0.5 and becomes
      // 1.5 here.
      if (t < 0) t += clip.duration;
    } else {
      t = std::clamp(t, 0.0f, clip.duration);
    }
  } else {
    t = 0;
  }
  for (const AnimationClip::Channel& ch : clip.channels) {
    // Every key needs a value, since i and j index both arrays below. Such a channel is skipped
    // and the pose keeps its earlier value.
    if (ch.times.empty() || ch.values.size() < ch.times.size()) continue;
    if (ch.joint < 0 || static_cast<size_t>(ch.joint) >= pose.size()) continue;
    const size_t i = KeyBefore(ch.times, t);
    const size_t j = std::min(i + 1, ch.times.size() - 1);
    float f = 0;
    // Before the first key t is not past times[i], and after the last j equals i, so f stays 0 and
    // the end key holds. Between keys at 0.5 and 1.5, t = 0.75 gives f = 0.25.
    if (!ch.step && j != i && t > ch.times[i]) {
      const float span = ch.times[j] - ch.times[i];
      f = span > 0 ? std::clamp((t - ch.times[i]) / span, 0.0f, 1.0f) : 0.0f;
    }
    const glm::vec4 a = ch.values[i], b = ch.values[j];
    JointPose& p = pose[static_cast<size_t>(ch.joint)];
    switch (ch.path) {
      case AnimationClip::Path::Translation: p.t = glm::mix(glm::vec3(a), glm::vec3(b), f); break;
      case AnimationClip::Path::Scale: p.s = glm::mix(glm::vec3(a), glm::vec3(b), f); break;
      case AnimationClip::Path::Rotation: {
        // The quaternion constructor takes w first, while the keys store it last.
        const glm::quat qa(a.w, a.x, a.y, a.z), qb(b.w, b.x, b.y, b.z);
        p.r = glm::normalize(glm::slerp(qa, qb, f));
        break;
      }
    }
  }
}

void BlendPoses(const Pose& a, const Pose& b, float w, Pose& out) {
  const size_t n = std::min(a.size(), b.size());
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Each field is computed from the same field of the inputs, so writing over a in place is
    // harmless.
    out[i].t = glm::mix(a[i].t, b[i].t, w);
    out[i].s = glm::mix(a[i].s, b[i].s, w);
    out[i].r = glm::normalize(glm::slerp(a[i].r, b[i].r, w));
  }
}

void SkinMatrices(const Skeleton& skeleton, const Pose& pose, std::vector<glm::mat4>& jointWorld,
                  std::vector<glm::mat4>& skin) {
  const size_t n = std::min(skeleton.joints.size(), pose.size());
  jointWorld.resize(n);
  skin.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const glm::mat4 local = Compose(pose[i]);
    const int parent = skeleton.joints[i].parent;
    // Joints are ordered parents first, so the parent's matrix is already this pass's. A parent
    // index that isn't earlier makes the joint a root instead of reading a matrix not yet
    // computed.
    jointWorld[i] = parent >= 0 && static_cast<size_t>(parent) < i ? jointWorld[static_cast<size_t>(parent)] * local
                                                                    : local;
    // inverseBind takes a vertex into the joint's space and jointWorld carries it out to the posed
    // place; in the bind pose the two cancel.
    skin[i] = jointWorld[i] * skeleton.joints[i].inverseBind;
  }
}

glm::vec3 SkinPosition(const MeshVertex& v, const std::vector<glm::mat4>& skin) {
  glm::vec4 p(0);
  for (int k = 0; k < 4; ++k) {
    const float w = v.weights[k];
    // Influences with no weight or no matrix add nothing, and the remaining weights are not
    // rescaled.
    if (w == 0 || v.joints[static_cast<size_t>(k)] >= skin.size()) continue;
    p += w * (skin[v.joints[static_cast<size_t>(k)]] * glm::vec4(v.position, 1));
  }
  return glm::vec3(p);
}

}  // namespace rr
