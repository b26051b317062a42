#pragma once
// Stored settings: typed values by key, kept in "settings.json" inside the
// persistent data folder. Main thread only.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rr {

class Settings {
 public:
  // dataFolder: the persistent data folder; created on the first Save if missing.
  explicit Settings(std::string dataFolder);

  // Missing keys read 0, 0.0f or empty text (or the given fallback). A key that
  // holds another type reads as missing and logs one warning for that key.
  void SetInt(std::string_view key, int32_t value);
  int32_t GetInt(std::string_view key) const { return GetInt(key, 0); }
  int32_t GetInt(std::string_view key, int32_t fallback) const;

  void SetFloat(std::string_view key, float value);
  float GetFloat(std::string_view key) const { return GetFloat(key, 0.0f); }
  float GetFloat(std::string_view key, float fallback) const;

  void SetString(std::string_view key, std::string_view value);
  std::string GetString(std::string_view key) const { return GetString(key, {}); }
  std::string GetString(std::string_view key, std::string_view fallback) const;
  // The same without a copy, valid until the key is next set or deleted: a name
  // read in play then allocates nothing, however long.
  std::string_view GetStringView(std::string_view key, std::string_view fallback = {}) const;

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes a temporary file next to the settings file, syncs it and renames it
  // over the old one, so a failed save leaves the previous file intact.
  // Returns false on failure (logged once until a save succeeds again).
  bool Save();

  // Replaces the values in memory with the stored file. A missing file gives
  // empty settings. A file that cannot be read is moved aside to
  // "settings.json.corrupt" with a warning, and the settings start empty;
  // returns false in that case.
  bool Load();

  // Full path of the settings file.
  const std::string& FilePath() const { return path_; }

 private:
  // An entry this version does not understand, kept as its JSON text so that
  // it is written back unchanged.
  struct Unknown {
    std::string json;
  };
  using Value = std::variant<int32_t, float, std::string, Unknown>;

  using Values = std::map<std::string, Value, std::less<>>;

  const Value* Find(std::string_view key) const;
  void Put(std::string_view key, Value value);
  // A few emptied entries with room for a key, made outside the frames (on
  // creation, load and save), so that a key first set in play allocates nothing.
  static constexpr size_t kSpareEntries = 8;
  static constexpr size_t kSpareKeyRoom = 32;
  static constexpr size_t kSpareTextRoom = 64;  // a name of 16 characters of 4 bytes each; a token
  void KeepSpares();
  static std::string WithRoom(std::string_view text);  // a text value with kSpareTextRoom at least
  void WarnMismatch(std::string_view key, const char* wanted) const;
  void SetAside(const std::string& why);

  std::string folder_;
  std::string path_;
  Values values_;
  std::vector<Values::node_type> spare_;
  mutable std::set<std::string, std::less<>> warned_;
  bool saveFailureLogged_ = false;
};

}  // namespace rr
