#pragma once
// Editor values of a scene, read from assets/scenes/<name>.json. A missing or
// mistyped value logs one clear line and the caller's fallback is used.
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace rr {

class SceneData {
 public:
  // An unreadable file gives empty data (every read falls back) and an error line.
  // A file may name a "base" scene whose values it takes where it sets none.
  static SceneData Load(const std::string& path);
  explicit SceneData(nlohmann::json root = nlohmann::json::object(), std::string source = "scene data")
      : root_(std::move(root)), source_(std::move(source)) {}

  // Values of one component or template live under their name: Float("LadderGenerator", "spawnTime", 0.3f).
  float Float(const std::string& section, const std::string& key, float fallback) const;
  int Int(const std::string& section, const std::string& key, int fallback) const;
  bool Bool(const std::string& section, const std::string& key, bool fallback) const;
  std::string String(const std::string& section, const std::string& key, const std::string& fallback) const;
  const nlohmann::json* Find(const std::string& section, const std::string& key) const;

  // One component's editor values: a struct whose member defaults are the
  // shipped data's and whose Fields(f) calls f("key", member) for each. Every
  // member is read from `section`; one the data lacks keeps its default.
  template <class Values>
  void Read(const std::string& section, Values& values) const {
    values.Fields([&](const char* key, auto& member) { member = Get(section, key, member); });
  }
  float Get(const std::string& section, const std::string& key, float fallback) const {
    return Float(section, key, fallback);
  }
  int Get(const std::string& section, const std::string& key, int fallback) const { return Int(section, key, fallback); }
  bool Get(const std::string& section, const std::string& key, bool fallback) const {
    return Bool(section, key, fallback);
  }
  std::string Get(const std::string& section, const std::string& key, const std::string& fallback) const {
    return String(section, key, fallback);
  }
  // Enumerations are stored as their numbers; the component checks the range.
  template <class E>
    requires std::is_enum_v<E>
  E Get(const std::string& section, const std::string& key, E fallback) const {
    return static_cast<E>(Int(section, key, static_cast<int>(fallback)));
  }
  const nlohmann::json* Section(const std::string& section) const;

 private:
  static SceneData Load(const std::string& path, int depth);
  nlohmann::json root_;
  std::string source_;
};

}  // namespace rr
