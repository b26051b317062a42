#pragma once
// Editor values of a scene, read from assets/scenes/<name>.json. A missing or
// mistyped value logs one clear line and the caller's fallback is used.
#include <string>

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
  const nlohmann::json* Section(const std::string& section) const;

 private:
  static SceneData Load(const std::string& path, int depth);
  nlohmann::json root_;
  std::string source_;
};

}  // namespace rr
