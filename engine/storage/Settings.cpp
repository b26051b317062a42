/*
 * Keeps typed settings in a map and moves them to and from a JSON file in which a value is an
 * object with one member naming its type, such as {"int": 5}. Setters go through Put or reuse a
 * text in place; getters look the key up and fall back when it is missing or holds another type.
 * Load sorts the entries into int, float, string or Unknown, and Save writes all four kinds back.
 * Spare map nodes, refilled by the constructor, Load and Save, let new keys enter the map without
 * a new node while they last.
 */
#include "engine/storage/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace rr {
namespace {

using Json = nlohmann::json;

constexpr const char* kFileName = "settings.json";
// Far above anything the game stores; a bigger file is not ours.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

std::string ErrnoText() { return std::strerror(errno); }

// write() may take only part of the text, so this goes on from where the last call stopped and
// retries after a signal. On false, errno still holds the cause for the caller.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// JSON has no NaN or infinity, so those are written as text.
Json FloatToJson(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Widening to double is exact, so the cast back in FloatFromJson restores the same float.
  return static_cast<double>(v);
}

// On false, out is untouched and Load keeps the entry as Unknown.
bool FloatFromJson(const Json& j, float& out) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "nan") out = std::numeric_limits<float>::quiet_NaN();
    else if (s == "inf") out = std::numeric_limits<float>::infinity();
    else if (s == "-inf") out = -std::numeric_limits<float>::infinity();
    else return false;
    return true;
  }
  if (!j.is_number()) return false;
  double d = j.get<double>();
  // Casting an out-of-range double to float is undefined.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(d);
  return true;
}

// The parser stores non-negative integers as unsigned, so those are tested first: 3000000000 is
// above 2147483647 and is refused rather than wrapped. 5.0 parses as a float and is refused too.
bool IntFromJson(const Json& j, int32_t& out) {
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(u);
    return true;
  }
  if (!j.is_number_integer()) return false;
  auto i = j.get<int64_t>();
  if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(i);
  return true;
}

}  // namespace

// Reads nothing from disk: the values stay empty until Load.
Settings::Settings(std::string dataFolder) : folder_(std::move(dataFolder)) {
  path_ = (std::filesystem::path(folder_) / kFileName).string();
  KeepSpares();
}

// A map node cannot be made on its own, so each is inserted into a scratch map and extracted. The
// key of 32 blanks is there for its capacity, which a later assign reuses.
void Settings::KeepSpares() {
  while (spare_.size() < kSpareEntries) {
    Values scratch;
    std::string text;
    text.reserve(kSpareTextRoom);  // a text value set in play goes in here
    scratch.emplace(std::string(kSpareKeyRoom, ' '), Value(std::move(text)));
    spare_.push_back(scratch.extract(scratch.begin()));
  }
}

// A new value earns a new warning, so the key leaves warned_ first. An existing entry is
// overwritten in place; a new key takes a spare node, and the map makes its own only when the
// spares have run out.
void Settings::Put(std::string_view key, Value value) {
  if (auto it = warned_.find(key); it != warned_.end()) warned_.erase(it);
  if (auto it = values_.find(key); it != values_.end()) {
    it->second = std::move(value);
    return;
  }
  if (spare_.empty()) {
    values_.emplace(std::string(key), std::move(value));
    return;
  }
  Values::node_type entry = std::move(spare_.back());
  spare_.pop_back();
  // A key can be changed only while its node is outside the map, where it does not yet fix the
  // order.
  entry.key().assign(key);
  entry.mapped() = std::move(value);
  values_.insert(std::move(entry));
}

const Settings::Value* Settings::Find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

// Runs from const getters, hence the mutable warned_. Setting or deleting the key, DeleteAll and
// Load let it warn again.
void Settings::WarnMismatch(std::string_view key, const char* wanted) const {
  if (warned_.contains(key)) return;
  warned_.emplace(key);
  Log::Warning(Str("settings: \"", key, "\" does not hold ", wanted, "; reading the default"));
}

void Settings::SetInt(std::string_view key, int32_t value) { Put(key, Value(value)); }

int32_t Settings::GetInt(std::string_view key, int32_t fallback) const {
  const Value* v = Find(key);
  if (!v) return fallback;
  if (auto* i = std::get_if<int32_t>(v)) return *i;
  WarnMismatch(key, "an integer");
  return fallback;
}

void Settings::SetFloat(std::string_view key, float value) { Put(key, Value(value)); }

float Settings::GetFloat(std::string_view key, float fallback) const {
  const Value* v = Find(key);
  if (!v) return fallback;
  if (auto* f = std::get_if<float>(v)) return *f;
  WarnMismatch(key, "a float");
  return fallback;
}

void Settings::SetString(std::string_view key, std::string_view value) {
  // Into the text already there, or a spare entry's, keeping its room.
  auto it = values_.find(key);
  Values::node_type entry;
  // DeleteKey may have returned a node that holds a number. Such a spare has no text to reuse, so
  // it is left for Put.
  if (it == values_.end() && !spare_.empty() && std::holds_alternative<std::string>(spare_.back().mapped())) {
    entry = std::move(spare_.back());
    spare_.pop_back();
    entry.key().assign(key);
    it = values_.insert(std::move(entry)).position;
  }
  if (it != values_.end()) {
    if (auto* s = std::get_if<std::string>(&it->second)) {
      if (auto w = warned_.find(key); w != warned_.end()) warned_.erase(w);
      s->assign(value);
      return;
    }
  }
  // Reached when the key holds a number or an Unknown, or when a new key found no spare holding a
  // text.
  Put(key, Value(WithRoom(value)));
}

std::string Settings::WithRoom(std::string_view text) {
  std::string s;
  s.reserve(std::max(text.size(), kSpareTextRoom));  // a longer text set later goes in here
  s.assign(text);
  return s;
}

std::string Settings::GetString(std::string_view key, std::string_view fallback) const {
  return std::string(GetStringView(key, fallback));
}

// The result points into the stored text or at the fallback, so the fallback's characters must
// outlive the view.
std::string_view Settings::GetStringView(std::string_view key, std::string_view fallback) const {
  const Value* v = Find(key);
  if (!v) return fallback;
  if (auto* s = std::get_if<std::string>(v)) return *s;
  WarnMismatch(key, "a text");
  return fallback;
}

bool Settings::HasKey(std::string_view key) const { return Find(key) != nullptr; }

void Settings::DeleteKey(std::string_view key) {
  if (auto it = values_.find(key); it != values_.end()) {
    // The node keeps its old key and value among the spares; both are overwritten when it is
    // reused.
    if (spare_.size() < kSpareEntries) spare_.push_back(values_.extract(it));
    else values_.erase(it);
  }
  if (auto it = warned_.find(key); it != warned_.end()) warned_.erase(it);
}

void Settings::DeleteAll() {
  values_.clear();
  warned_.clear();
}

bool Settings::Save() {
  KeepSpares();
  Json root = Json::object();
  // The member name records the type, so 2.0f comes back as a float and not as an int. An Unknown
  // is parsed from its text again, so it lands in the file as the value it was and not as a quoted
  // string.
  for (const auto& [key, value] : values_) {
    if (auto* i = std::get_if<int32_t>(&value)) root[key] = {{"int", *i}};
    else if (auto* f = std::get_if<float>(&value)) root[key] = {{"float", FloatToJson(*f)}};
    else if (auto* s = std::get_if<std::string>(&value)) root[key] = {{"string", *s}};
    else root[key] = Json::parse(std::get<Unknown>(value).json, nullptr, false);
  }
  // Invalid UTF-8 in a text is replaced rather than failing the whole save.
  const std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

  auto fail = [this](const std::string& why) {
    if (!saveFailureLogged_) Log::Error(Str("settings: could not save ", path_, ": ", why));
    saveFailureLogged_ = true;
    return false;
  };

  std::error_code ec;
  // With ec this does not throw; a folder that could not be made shows up as the open below
  // failing.
  std::filesystem::create_directories(folder_, ec);

  // In the same folder as the target, because rename replaces a file in one step only within one
  // file system.
  const std::string tmp = path_ + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(Str("cannot create ", tmp, ": ", ErrnoText()));
  // The file may hold the player's token: owner only, whatever the umask or an old temp file said.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // Taken before close, which may overwrite errno.
  std::string why = ok ? std::string() : ErrnoText();
  // close can report a late write error; it counts only if nothing failed earlier, so the first
  // cause is the one logged.
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = ErrnoText();
  }
  // Comes after fsync: renaming first could leave the real name on incomplete data after a crash.
  if (ok && ::rename(tmp.c_str(), path_.c_str()) != 0) {
    ok = false;
    why = Str("rename: ", ErrnoText());
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(why);
  }
  // Make the rename itself durable.
  int dir = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder does not fail the save, as the new file is already in
  // place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  saveFailureLogged_ = false;
  return true;
}

// Load's way out for a file it cannot use. Moving it keeps the next Save from replacing it; an
// earlier ".corrupt" file is overwritten.
void Settings::SetAside(const std::string& why) {
  values_.clear();
  warned_.clear();
  const std::string aside = path_ + ".corrupt";
  if (::rename(path_.c_str(), aside.c_str()) == 0) {
    Log::Warning(Str("settings: ", path_, " is unreadable (", why, "); kept as ", aside,
                     ", starting with empty settings"));
  } else {
    Log::Warning(Str("settings: ", path_, " is unreadable (", why, ") and could not be moved aside (",
                     ErrnoText(), "); starting with empty settings"));
  }
}

bool Settings::Load() {
  values_.clear();
  warned_.clear();
  KeepSpares();

  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    SetAside(ErrnoText());
    return false;
  }
  struct stat st {};
  std::string text;
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = ErrnoText();
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_size > kMaxFileBytes) {
    why = "too large";
  } else {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read() may return less than asked. A file that shrank after fstat ends the loop with n == 0
    // and is reported as a short read.
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != text.size()) why = "short read";
  }
  ::close(fd);
  if (!why.empty()) {
    SetAside(why);
    return false;
  }

  // With exceptions turned off, bad JSON gives a discarded value instead of a throw.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    SetAside("not valid JSON");
    return false;
  }
  if (!root.is_object()) {
    SetAside("not a JSON object");
    return false;
  }

  for (const auto& [key, entry] : root.items()) {
    // Only an object with exactly one member can be a typed value. {"bool": true}, {"int":
    // 3000000000} and a bare 5 all fall through to Unknown.
    if (entry.is_object() && entry.size() == 1) {
      auto only = entry.begin();
      const std::string& type = only.key();
      const Json& raw = only.value();
      int32_t i = 0;
      float f = 0.0f;
      if (type == "int" && IntFromJson(raw, i)) {
        values_.emplace(key, Value(i));
        continue;
      }
      if (type == "float" && FloatFromJson(raw, f)) {
        values_.emplace(key, Value(f));
        continue;
      }
      if (type == "string" && raw.is_string()) {
        values_.emplace(key, Value(WithRoom(raw.get_ref<const std::string&>())));
        continue;
      }
    }
    // Written by another version, or edited by hand: keep it as it is.
    values_.emplace(key, Value(Unknown{entry.dump()}));
  }
  return true;
}

}  // namespace rr
