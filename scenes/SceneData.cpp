/*
 * Turns a scene's JSON file into a tree of sections and answers typed lookups in it. Loading
 * follows "base" links recursively and lays each file's values over those of its base. The typed
 * readers share one lookup, which goes from section to key, and one warning for values they can't
 * use.
 */
#include "scenes/SceneData.h"

#include <fstream>

#include "engine/core/Log.h"

namespace rr {

SceneData SceneData::Load(const std::string& path) { return Load(path, 0); }

SceneData SceneData::Load(const std::string& path, int depth) {
  std::ifstream f(path);
  if (!f) {
    Log::Error(Str("cannot read scene data ", path, "; using built-in fallbacks"));
    return SceneData(nlohmann::json::object(), path);
  }
  // With exceptions off, a syntax error gives a discarded value instead of a throw, so the next
  // test catches it.
  nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    Log::Error(Str("scene data ", path, " is not a JSON object; using built-in fallbacks"));
    return SceneData(nlohmann::json::object(), path);
  }
  // "base": "main" takes every value of main.json beside this file that this one
  // does not set, so a variant of a scene lists only what it changes.
  if (auto base = j.find("base"); base != j.end()) {
    const std::string name = base->is_string() ? base->get<std::string>() : "";
    // Removed before the merge, so the link doesn't end up among the scene's own values.
    j.erase("base");
    const bool plain = !name.empty() && name.find_first_of("/\\.") == std::string::npos;
    // Without a slash, npos + 1 wraps to 0 and the directory is empty, leaving the base's path
    // relative too.
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    // The public call starts at depth 0, so a chain ends at its fifth file, whose own values are
    // still kept. This also stops files that name each other.
    if (!plain || depth >= 4) {
      Log::Error(Str("scene data ", path, ": \"base\" must name another scene's file beside it, without a loop"));
    } else {
      SceneData under = Load(dir + name + ".json", depth + 1);
      // Objects merge key by key, so a section that sets one value keeps the base's others. Arrays
      // are replaced whole, and a null removes the base's key.
      under.root_.merge_patch(j);
      // Later warnings then name the variant that was asked for, not its base.
      under.source_ = path;
      return under;
    }
  }
  return SceneData(std::move(j), path);
}

// The pointer leads into root_, so it must not outlive this object.
const nlohmann::json* SceneData::Section(const std::string& section) const {
  auto it = root_.find(section);
  if (it == root_.end() || !it->is_object()) return nullptr;
  return &*it;
}

const nlohmann::json* SceneData::Find(const std::string& section, const std::string& key) const {
  const nlohmann::json* s = Section(section);
  if (!s) return nullptr;
  auto it = s->find(key);
  return it == s->end() ? nullptr : &*it;
}

namespace {
template <class T>
void Missing(const std::string& source, const std::string& section, const std::string& key, const T& fallback,
             bool wrongType) {
  Log::Warning(Str(source, ": ", section, ".", key, wrongType ? " has the wrong type" : " is missing", "; using ",
                   fallback));
}
}  // namespace

float SceneData::Float(const std::string& section, const std::string& key, float fallback) const {
  const nlohmann::json* v = Find(section, key);
  if (v && v->is_number()) return v->get<float>();
  // A non-null v here was found but has another type. A section that isn't an object counts as
  // missing.
  Missing(source_, section, key, fallback, v != nullptr);
  return fallback;
}

int SceneData::Int(const std::string& section, const std::string& key, int fallback) const {
  const nlohmann::json* v = Find(section, key);
  // Stricter than Float: 3 is accepted, but 3.0 is stored as a floating-point number and gives the
  // fallback.
  if (v && v->is_number_integer()) return v->get<int>();
  Missing(source_, section, key, fallback, v != nullptr);
  return fallback;
}

bool SceneData::Bool(const std::string& section, const std::string& key, bool fallback) const {
  const nlohmann::json* v = Find(section, key);
  if (v && v->is_boolean()) return v->get<bool>();
  Missing(source_, section, key, fallback, v != nullptr);
  return fallback;
}

std::string SceneData::String(const std::string& section, const std::string& key, const std::string& fallback) const {
  const nlohmann::json* v = Find(section, key);
  if (v && v->is_string()) return v->get<std::string>();
  Missing(source_, section, key, fallback, v != nullptr);
  return fallback;
}

}  // namespace rr
