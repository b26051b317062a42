/*
 * Turns the line-based text description of a figure into a skeleton, a skinned box mesh and
 * keyframe clips. ParseModelSource takes one statement per line and pulls its words through a
 * Reader, whose checks throw Fail; the same function catches it and returns the reason in the
 * result. Statements build on earlier ones: a joint needs its parent, a box or key needs its
 * joint, and a key goes to the clip declared last. bindPos runs alongside the skeleton's joints,
 * index for index, and places child joints and boxes in model space.
 */
#include "assetgen/model/ModelSource.h"

#include <cmath>
#include <map>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

namespace rr::assetgen {
namespace {

struct Fail {
  std::string why;
};

// Alpha tells the two kinds apart: tint gives white with alpha 1, a hex colour gets alpha 0.
// #ff8000 becomes (1, 0.502, 0, 0).
bool ParseColour(const std::string& s, glm::vec4& out) {
  if (s == "tint") {
    out = {1, 1, 1, 1};
    return true;
  }
  if (s.size() != 7 || s[0] != '#') return false;
  unsigned v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  out = {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f, 0};
  return true;
}

class Reader {
 public:
  explicit Reader(std::istringstream& in) : in_(in) {}
  float Number(const char* what) {
    std::string w;
    if (!(in_ >> w)) throw Fail{std::string("missing ") + what};
    size_t used = 0;
    float v = 0;
    try {
      v = std::stof(w, &used);
    } catch (...) {
      used = 0;
    }
    // stof stops at the first character it cannot use, so '1.5x' gives used 3 against a length of
    // 4 and is refused. Its exceptions set used to 0, which no word's length matches, and isfinite
    // stops the 'nan' and 'inf' that stof accepts.
    if (used != w.size() || !std::isfinite(v)) throw Fail{std::string(what) + " '" + w + "' is not a number"};
    return v;
  }
  std::string Word(const char* what) {
    std::string w;
    if (!(in_ >> w)) throw Fail{std::string("missing ") + what};
    return w;
  }
  bool More() {
    return static_cast<bool>(in_ >> std::ws) && in_.peek() != EOF;
  }

 private:
  std::istringstream& in_;
};

}  // namespace

ModelSourceResult ParseModelSource(const std::string& text) {
  ModelSourceResult r;
  Model& m = r.model;
  m.mesh = std::make_shared<Mesh>();
  m.mesh->skinned = true;
  std::vector<glm::vec3> bindPos;  // joints' model-space positions in the bind pose
  AnimationClip* clip = nullptr;
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  bool atEnd = false;
  try {
    while (std::getline(lines, line)) {
      ++n;
      if (const size_t hash = line.find('#'); hash != std::string::npos) {
        // A colour's '#' follows a space and six hex digits; a comment's is anything else.
        const bool colour = hash + 7 <= line.size() && hash > 0 && line[hash - 1] == ' ' &&
                            line.find_first_not_of("0123456789abcdefABCDEF", hash + 1) >= hash + 7;
        if (!colour) line.resize(hash);
      }
      std::istringstream in(line);
      Reader rd(in);
      std::string cmd;
      if (!(in >> cmd)) continue;
      if (cmd == "joint") {
        Skeleton::Joint j;
        j.name = rd.Word("joint name");
        if (m.skeleton.Find(j.name) >= 0) throw Fail{"joint '" + j.name + "' named twice"};
        const std::string parent = rd.Word("parent");
        // The parent is looked up among the joints read so far, so its index is smaller than its
        // child's and its bindPos is already known.
        j.parent = parent == "-" ? -1 : m.skeleton.Find(parent);
        if (parent != "-" && j.parent < 0) throw Fail{"parent '" + parent + "' is not an earlier joint"};
        // Braces make the reads run left to right, so x, y and z come off the line in that order;
        // function arguments would not promise it.
        j.rest.t = {rd.Number("x"), rd.Number("y"), rd.Number("z")};
        if (m.skeleton.joints.size() >= static_cast<size_t>(kMaxJoints)) throw Fail{"more joints than a skin can draw"};
        const glm::vec3 base = j.parent >= 0 ? bindPos[static_cast<size_t>(j.parent)] : glm::vec3(0);
        bindPos.push_back(base + j.rest.t);
        // The bind pose has no rotations, so undoing it is a plain shift. A parent at (0, 1, 0)
        // and an offset of (0, -0.5, 0) put the joint at (0, 0.5, 0), and its inverse bind moves
        // by (0, -0.5, 0).
        j.inverseBind = glm::translate(glm::mat4(1), -bindPos.back());
        m.skeleton.joints.push_back(j);
      } else if (cmd == "box") {
        const std::string jn = rd.Word("joint");
        const int joint = m.skeleton.Find(jn);
        if (joint < 0) throw Fail{"box on unknown joint '" + jn + "'"};
        const glm::vec3 c{rd.Number("cx"), rd.Number("cy"), rd.Number("cz")};
        const glm::vec3 s{rd.Number("sx"), rd.Number("sy"), rd.Number("sz")};
        if (s.x <= 0 || s.y <= 0 || s.z <= 0) throw Fail{"box sizes must be positive"};
        glm::vec4 colour;
        const std::string cs = rd.Word("colour");
        if (!ParseColour(cs, colour)) throw Fail{"colour '" + cs + "' is neither #rrggbb nor tint"};
        int other = -1;
        float w = 0;
        if (rd.More()) {
          if (rd.Word("blend") != "blend") throw Fail{"only 'blend JOINT W' may follow a box's colour"};
          const std::string on = rd.Word("blend joint");
          other = m.skeleton.Find(on);
          if (other < 0) throw Fail{"blend with unknown joint '" + on + "'"};
          w = rd.Number("blend weight");
          if (w < 0 || w > 1) throw Fail{"blend weight outside 0..1"};
        }
        const glm::vec3 centre = bindPos[static_cast<size_t>(joint)] + c;
        // Remembers where this box's vertices begin, so the blend below leaves earlier boxes
        // alone.
        const size_t first = m.mesh->vertices.size();
        Mesh::AppendBox(*m.mesh, centre, s, colour, joint);
        if (other >= 0) {
          const glm::vec3 toOther = bindPos[static_cast<size_t>(other)] - centre;
          for (size_t i = first; i < m.mesh->vertices.size(); ++i) {
            MeshVertex& v = m.mesh->vertices[i];
            // Vertices on the far side, or level with the centre, keep what AppendBox gave them.
            // With JOINT2 straight above and W 0.5, the top corners get weights 0.5 and 0.5 and
            // the bottom ones are not changed.
            if (glm::dot(v.position - centre, toOther) <= 0) continue;
            v.joints = {static_cast<uint8_t>(joint), static_cast<uint8_t>(other), 0, 0};
            v.weights = {1 - w, w, 0, 0};
          }
        }
      } else if (cmd == "clip") {
        AnimationClip c;
        c.name = rd.Word("clip name");
        if (m.FindClip(c.name)) throw Fail{"clip '" + c.name + "' named twice"};
        c.duration = rd.Number("duration");
        if (c.duration <= 0) throw Fail{"a clip's duration must be positive"};
        const std::string mode = rd.Word("loop or once");
        if (mode != "loop" && mode != "once") throw Fail{"a clip is 'loop' or 'once', not '" + mode + "'"};
        m.clips.push_back(c);
        // Taken afresh after each push_back, since a growing vector may move its clips and leave
        // the old pointer dangling.
        clip = &m.clips.back();
      } else if (cmd == "turn" || cmd == "move") {
        if (!clip) throw Fail{cmd + " before any clip"};
        const float t = rd.Number("time");
        if (t < 0 || t > clip->duration) throw Fail{"key time outside the clip"};
        const std::string jn = rd.Word("joint");
        const int joint = m.skeleton.Find(jn);
        if (joint < 0) throw Fail{"key on unknown joint '" + jn + "'"};
        const glm::vec3 v{rd.Number("x"), rd.Number("y"), rd.Number("z")};
        const auto path = cmd == "turn" ? AnimationClip::Path::Rotation : AnimationClip::Path::Translation;
        AnimationClip::Channel* ch = nullptr;
        for (auto& c : clip->channels)
          if (c.joint == joint && c.path == path) ch = &c;
        if (!ch) {
          clip->channels.push_back({joint, path, false, {}, {}});
          ch = &clip->channels.back();
        }
        // An equal time is refused too, so times rise strictly within a channel.
        if (!ch->times.empty() && t <= ch->times.back()) throw Fail{"keys of a joint must come in time order"};
        ch->times.push_back(t);
        if (path == AnimationClip::Path::Rotation) {
          const glm::vec3 rad = glm::radians(v);
          // The product turns about x first, then y, then z. A turn of 90 0 0 is stored as (0.707,
          // 0, 0, 0.707), with w last.
          const glm::quat q = glm::angleAxis(rad.z, glm::vec3(0, 0, 1)) * glm::angleAxis(rad.y, glm::vec3(0, 1, 0)) *
                              glm::angleAxis(rad.x, glm::vec3(1, 0, 0));
          ch->values.emplace_back(q.x, q.y, q.z, q.w);
        } else {
          // The key holds the whole local translation, not the offset: a rest of (0, 1, 0) moved
          // by (0, 0.2, 0) is stored as (0, 1.2, 0).
          const glm::vec3 p = m.skeleton.joints[static_cast<size_t>(joint)].rest.t + v;
          ch->values.emplace_back(p, 0);
        }
      } else {
        throw Fail{"unknown statement '" + cmd + "'"};
      }
      if (rd.More()) throw Fail{"more on the line than '" + cmd + "' takes"};
    }
    // From here a failure concerns the whole text, so its message carries no line number.
    atEnd = true;
    if (m.skeleton.joints.empty()) throw Fail{"no joints"};
    if (m.mesh->vertices.empty()) throw Fail{"no boxes"};
  } catch (const Fail& f) {
    // The model keeps whatever was read before the failure, so callers must look at ok() first.
    r.error = atEnd ? f.why : "line " + std::to_string(n) + ": " + f.why;
    return r;
  }
  m.mesh->MarkChanged();
  return r;
}

}  // namespace rr::assetgen
