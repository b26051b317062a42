/*
 * Picks the server's key from a key file, the environment or a JSON config, and checks its length.
 * The first source that is given decides: when it cannot be read or its key has the wrong length,
 * LoadKey throws and does not go on to the next one.
 */
#include "server/Config.h"

#include "engine/core/AssetPath.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace rr {
namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigInAssets = "config/online.json";

std::string Trimmed(std::string s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!s.empty() && isSpace(s.back())) s.pop_back();
  std::size_t a = 0;
  while (a < s.size() && isSpace(s[a])) ++a;
  return s.substr(a);
}

std::string Checked(std::string key, const std::string& from) {
  if (key.size() != kKeyLength) {
    throw std::runtime_error("the key from " + from + " has " + std::to_string(key.size()) + " characters, not " +
                             std::to_string(kKeyLength));
  }
  return key;
}

}  // namespace

std::string DefaultConfigPath() {
  const std::string assets = FindAssets(kConfigInAssets);
  if (!assets.empty()) return (fs::path(assets) / kConfigInAssets).string();
  return std::string("assets/") + kConfigInAssets;
}

std::string LoadKey(const std::string& keyFile, const std::string& configPath) {
  if (!keyFile.empty()) {
    std::ifstream in(keyFile);
    if (!in) throw std::runtime_error("cannot read key file " + keyFile);
    std::stringstream text;
    text << in.rdbuf();
    return Checked(Trimmed(text.str()), keyFile);
  }
  // An empty variable counts as unset. The value is not trimmed as a key file's is, so a trailing
  // newline would count towards the 15 characters.
  if (const char* env = std::getenv("RUNGRUSH_KEY"); env && *env) return Checked(env, "RUNGRUSH_KEY");

  std::string path = configPath.empty() ? DefaultConfigPath() : configPath;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("no key: give --key-file or RUNGRUSH_KEY, or a readable " + path);
  // With exceptions off, malformed JSON comes back as a discarded value and gets the same message
  // as a missing or non-text key.
  nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
  if (config.is_discarded() || !config.is_object() || !config.contains("key") || !config["key"].is_string()) {
    throw std::runtime_error(path + " has no text \"key\"");
  }
  return Checked(config["key"].get<std::string>(), path);
}

}  // namespace rr
