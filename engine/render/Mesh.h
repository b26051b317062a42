#pragma once
// Triangle meshes, skeletons and joint animation clips as plain data, with the
// pose maths (sampling, blending, skin matrices) that the animator and the GPU
// skinning share. No GL here: headless runs animate exactly as windows do.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace rr {

// The most joints a skinned mesh may use: the vertex shader's matrix array.
constexpr int kMaxJoints = 32;

struct MeshVertex {
  glm::vec3 position{0};
  glm::vec3 normal{0, 0, 1};
  // rgb is the vertex's own colour; a is how much the renderer's material colour
  // replaces it (1: this part wears the material colour, 0: it keeps its own).
  glm::vec4 color{1};
  std::array<uint8_t, 4> joints{};  // up to four influences
  glm::vec4 weights{0};             // sum to 1 on a skinned mesh
};

class Mesh {
 public:
  Mesh();
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // triangles
  bool skinned = false;

  // Identifies the mesh to a graphics device's buffer cache.
  uint32_t id() const { return id_; }
  // Bump after changing vertices or indices so a device uploads them again.
  void MarkChanged() { ++version_; }
  uint32_t version() const { return version_; }

  // A box of the given size centred on `center`, flat-shaded, one joint.
  static void AppendBox(Mesh& mesh, glm::vec3 center, glm::vec3 size, glm::vec4 color, int joint = 0);

 private:
  uint32_t id_;
  uint32_t version_ = 1;
};
using MeshPtr = std::shared_ptr<Mesh>;

// A local pose: translation, rotation, scale relative to the parent joint.
struct JointPose {
  glm::vec3 t{0};
  glm::quat r{1, 0, 0, 0};
  glm::vec3 s{1};
};

struct Skeleton {
  struct Joint {
    std::string name;
    int parent = -1;  // always an earlier joint
    JointPose rest;
    glm::mat4 inverseBind{1};  // mesh space to the joint's space in the bind pose
  };
  std::vector<Joint> joints;
  int Find(const std::string& name) const;
};

using Pose = std::vector<JointPose>;

struct AnimationClip {
  enum class Path : uint8_t { Translation, Rotation, Scale };
  struct Channel {
    int joint = 0;
    Path path = Path::Rotation;
    bool step = false;            // hold each key until the next (no interpolation)
    std::vector<float> times;     // ascending, seconds
    std::vector<glm::vec4> values;  // xyz for translation and scale, xyzw quaternion for rotation
  };
  std::string name;
  float duration = 0;
  std::vector<Channel> channels;
};

struct Model {
  MeshPtr mesh;
  Skeleton skeleton;
  std::vector<AnimationClip> clips;
  const AnimationClip* FindClip(const std::string& name) const;
};
using ModelPtr = std::shared_ptr<const Model>;

// The rest pose of every joint.
void RestPose(const Skeleton& skeleton, Pose& out);
// Writes the clip's channels at `time` (wrapped when looping, held at the ends
// otherwise) over `pose`; joints without channels keep what `pose` had.
// Translation and scale interpolate linearly, rotation spherically.
void SampleClip(const AnimationClip& clip, float time, bool loop, Pose& pose);
// out := a blended toward b by w (0: a, 1: b). out may alias a.
void BlendPoses(const Pose& a, const Pose& b, float w, Pose& out);
// Model-space joint matrices, then the skin matrices (joint × inverse bind) the
// shader applies to bind-pose vertices.
void SkinMatrices(const Skeleton& skeleton, const Pose& pose, std::vector<glm::mat4>& jointWorld,
                  std::vector<glm::mat4>& skin);
// The CPU form of the vertex shader's skinning, for tests and tools.
glm::vec3 SkinPosition(const MeshVertex& v, const std::vector<glm::mat4>& skin);

}  // namespace rr
