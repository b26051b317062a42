/*
 * Checks a store of named int, float and string values that is kept as JSON in settings.json
 * inside a given folder. A typical test sets values on one Settings object, saves, and loads them
 * into a second object, so what is compared has really gone through the file. Others damage the
 * file, block the save or write entries of unknown form by hand, then check what is left in memory
 * and on disk. The fixture gives each test its own temporary folder and gathers logged warnings,
 * whose number is part of the expected behaviour.
 */
#include "engine/storage/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "engine/core/Log.h"
#include "tests/support/AllocationCounter.h"

namespace rr {
namespace {

namespace fs = std::filesystem;

// Reads raw bytes, so comparisons are exact. A file that cannot be opened reads as an empty
// string, not as an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces earlier content. The stream closes on return, so a Load that follows sees the whole
// text.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    // The sink holds a pointer to this fixture, so TearDown must remove it before the fixture is
    // destroyed. Messages are copied into strings, since a view need not outlive the call.
    Log::SetSink([this](LogLevel level, std::string_view m) {
      if (level >= LogLevel::Warning) warnings.emplace_back(m);
    });
    std::string pattern = (fs::temp_directory_path() / "rr-settings-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    Log::SetSink(nullptr);
    // A test may leave the folder without write permission, and then its entries could not be
    // deleted.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  fs::path file() const { return dir / "settings.json"; }

  fs::path dir;
  std::vector<std::string> warnings;
};

TEST_F(SettingsTest, ValuesSurviveSaveAndLoadExactly) {
  // Values that are easily lost in text: the extremes of the range, negative zero, and infinity
  // and NaN, for which JSON has no number.
  const std::vector<float> floats = {-17.5f, 0.1f, 1.0f / 3.0f, std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::denorm_min(), -0.0f,
                                     std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
  const std::vector<std::string> texts = {"", "bob", "quote \" back\\slash\nnew line", "Zoë 日本 🎮",
                                          std::string("nul\0inside", 10)};
  {
    Settings s(dir.string());
    s.SetInt("min", std::numeric_limits<int32_t>::min());
    s.SetInt("max", std::numeric_limits<int32_t>::max());
    s.SetInt("highScore", 12);
    for (size_t i = 0; i < floats.size(); ++i) s.SetFloat("f" + std::to_string(i), floats[i]);
    for (size_t i = 0; i < texts.size(); ++i) s.SetString("t" + std::to_string(i), texts[i]);
    // Set and deleted before the save, so the key must not reach the file.
    s.SetInt("gone", 5);
    s.DeleteKey("gone");
    ASSERT_TRUE(s.Save());
  }
  // Exactly read and write for the owner: an extra permission bit fails the test as well.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));

  Settings s(dir.string());
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(s.GetInt("min"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(s.GetInt("max"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(s.GetInt("highScore"), 12);
  for (size_t i = 0; i < floats.size(); ++i) {
    // Compared bit by bit, because NaN is unequal to itself and -0.0 equals 0.0. Plain equality
    // would fail on the first and miss a lost sign on the second.
    EXPECT_EQ(std::bit_cast<uint32_t>(s.GetFloat("f" + std::to_string(i))), std::bit_cast<uint32_t>(floats[i]))
        << "float " << i;
  }
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(s.GetString("t" + std::to_string(i)), texts[i]);
  EXPECT_FALSE(s.HasKey("gone"));
  EXPECT_TRUE(warnings.empty());

  // Missing keys read the defaults.
  EXPECT_EQ(s.GetInt("none"), 0);
  EXPECT_EQ(s.GetInt("none", -1), -1);
  EXPECT_EQ(s.GetFloat("none"), 0.0f);
  EXPECT_EQ(s.GetString("none"), "");
  EXPECT_EQ(s.GetString("none", "x"), "x");

  s.DeleteAll();
  EXPECT_FALSE(s.HasKey("highScore"));
}

TEST_F(SettingsTest, KeysSetInPlayAllocateNothingAndMoreStillWork) {
  Settings s(dir.string());
  // Set and deleted before counting starts, so the later set brings back a key that was removed.
  s.SetInt("seenLadders", 1);
  s.DeleteKey("seenLadders");
  s.SetString("name", "none");
  const std::string longName = "\xF0\x9F\x98\x80 a name that is long";  // past the short-string room
  // longName is built above this line so that its own allocation is not counted. From here to the
  // check, new keys, overwrites and reads through views must not allocate.
  const long before = test::Allocations();
  s.SetInt("seenLadders", 3);
  s.SetFloat("a key past the short-string room", 0.5f);
  s.SetInt("seenLadders", 7);
  s.SetInt("b", 2);
  s.SetString("name", longName);   // over a short text
  s.SetString("token", longName);  // a new key
  EXPECT_EQ(s.GetStringView("name"), longName);
  EXPECT_EQ(s.GetStringView("token"), longName);
  EXPECT_EQ(s.GetStringView("gone", "fallback"), "fallback");
  EXPECT_EQ(test::Allocations() - before, 0);
  // Past the counted part, further keys may allocate. The reload below shows that earlier entries
  // are still intact after the store has grown.
  for (int i = 0; i < 8; ++i) s.SetInt("extra" + std::to_string(i), i);
  s.SetString("name", "somebody with a long name");
  ASSERT_TRUE(s.Save());
  Settings back(dir.string());
  ASSERT_TRUE(back.Load());
  EXPECT_EQ(back.GetInt("seenLadders"), 7);
  EXPECT_EQ(back.GetFloat("a key past the short-string room"), 0.5f);
  EXPECT_EQ(back.GetInt("b"), 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.GetInt("extra" + std::to_string(i)), i);
  EXPECT_EQ(back.GetString("name"), "somebody with a long name");
  EXPECT_EQ(back.GetString("token"), longName);
}

TEST_F(SettingsTest, WrongTypeReadsDefaultWithOneWarning) {
  Settings s(dir.string());
  s.SetString("name", "bob");
  s.SetInt("id", 4);
  // Five mismatched reads follow, three of "name" and two of "id". Each returns the caller's
  // default and leaves the stored value as it was.
  EXPECT_EQ(s.GetInt("name"), 0);
  EXPECT_EQ(s.GetInt("name", 9), 9);
  EXPECT_EQ(s.GetFloat("name"), 0.0f);
  EXPECT_EQ(s.GetString("id"), "");
  EXPECT_EQ(s.GetString("id", "dflt"), "dflt");
  EXPECT_EQ(warnings.size(), 2u);  // one per key, however often it is read
  EXPECT_EQ(s.GetString("name"), "bob");
  EXPECT_EQ(s.GetInt("id"), 4);
  // Setting a key again, to either type, lets a later mismatch warn again.
  s.SetString("id", "now a text");
  s.SetString("name", "alice");
  EXPECT_EQ(s.GetString("id"), "now a text");
  EXPECT_EQ(s.GetInt("name"), 0);
  EXPECT_EQ(s.GetInt("id"), 0);
  // The two from before, plus one for each key after it was set again.
  EXPECT_EQ(warnings.size(), 4u);
}

TEST_F(SettingsTest, FailedSaveKeepsThePreviousFile) {
  Settings s(dir.string());
  s.SetInt("highScore", 1);
  ASSERT_TRUE(s.Save());
  const std::string before = ReadFile(file());

  // The temporary file cannot be created, so nothing may touch the old file.
  fs::create_directory(dir / "settings.json.tmp");
  // The failed saves leave the 2 in memory, so the save after the obstacle is removed writes it
  // without another SetInt.
  s.SetInt("highScore", 2);
  EXPECT_FALSE(s.Save());
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(ReadFile(file()), before);
  EXPECT_EQ(warnings.size(), 1u);  // logged once, not per attempt
  fs::remove(dir / "settings.json.tmp");
  EXPECT_TRUE(s.Save());

  // A read-only folder (root ignores permissions, so only checked otherwise).
  if (geteuid() != 0) {
    const std::string saved = ReadFile(file());
    // Without write permission on the folder no temporary file can be made in it, though
    // settings.json itself can still be read.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    s.SetInt("highScore", 3);
    EXPECT_FALSE(s.Save());
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(file()), saved);
  }

  Settings reread(dir.string());
  ASSERT_TRUE(reread.Load());
  // The 3 was set only while the folder was read-only, so 2 is the last value that reached the
  // disk.
  EXPECT_EQ(reread.GetInt("highScore"), 2);
}

TEST_F(SettingsTest, UnreadableFileIsKeptAsideAndStartsEmpty) {
  // An unclosed object, valid JSON that is not an object, an empty file, bytes that are no JSON,
  // and a well-formed entry whose text is not UTF-8: 0xC3 needs a continuation byte and 0x28 is
  // none.
  const std::vector<std::string> bad = {"{\"highScore\": {\"int\": 12}", "[1, 2]", "42", "", "\xff\xfe garbage",
                                        "{\"name\": {\"string\": \"\xc3\x28\"}}"};
  for (const std::string& content : bad) {
    SCOPED_TRACE(content);
    warnings.clear();
    WriteFile(file(), content);
    Settings s(dir.string());
    // A failed Load must also drop what was in memory, or old values would mix with the empty
    // start.
    s.SetInt("stale", 1);
    EXPECT_FALSE(s.Load());
    EXPECT_FALSE(s.HasKey("stale"));
    EXPECT_FALSE(fs::exists(file()));
    // The bytes are moved aside unchanged. The name is the same in each round, so a newer bad file
    // replaces the one kept before.
    EXPECT_EQ(ReadFile(dir / "settings.json.corrupt"), content);
    EXPECT_EQ(warnings.size(), 1u);
    s.SetInt("highScore", 5);
    EXPECT_TRUE(s.Save());
  }
  // A missing file is simply empty, without a warning.
  fs::remove(file());
  warnings.clear();
  Settings s(dir.string());
  EXPECT_TRUE(s.Load());
  EXPECT_FALSE(s.HasKey("highScore"));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(SettingsTest, EntriesThisVersionDoesNotKnowAreWrittenBack) {
  // A known entry maps its key to an object with one type name and a value that fits. The other
  // four break that form in different ways.
  const nlohmann::json original = {
      {"highScore", {{"int", 12}}},
      {"future", {{"bool", true}}},
      {"list", {1, 2, 3}},
      {"tooBig", {{"int", 9999999999LL}}},
      {"twoTypes", {{"int", 1}, {"string", "a"}}},
  };
  WriteFile(file(), original.dump());
  Settings s(dir.string());
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(s.GetInt("highScore"), 12);
  EXPECT_TRUE(s.HasKey("future"));
  // 9999999999 is above the int32 limit of 2147483647, so it reads as the default and not as a
  // cut-off number.
  EXPECT_EQ(s.GetInt("tooBig"), 0);
  s.SetString("name", "bob");
  ASSERT_TRUE(s.Save());

  // Compared as parsed JSON, so spacing and key order may change but the values may not.
  nlohmann::json written = nlohmann::json::parse(ReadFile(file()));
  for (const char* key : {"highScore", "future", "list", "tooBig", "twoTypes"}) {
    EXPECT_EQ(written[key], original[key]) << key;
  }
  EXPECT_EQ(written["name"], nlohmann::json({{"string", "bob"}}));
}

}  // namespace
}  // namespace rr
