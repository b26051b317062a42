// Runs the real art generator: the committed sheet must be its exact output,
// and the atlas must hold together for the game that loads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id keeps runs that happen side by side apart, and wiping first clears what an
// earlier run left. The path depends on the tag alone within one process, so a second call with
// the same tag empties the first caller's directory.
fs::path TempDir(const std::string& tag) {
  fs::path dir = fs::temp_directory_path() / ("rr-artgen-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs the generator; returns its exit status and captures stderr in `err`.
int RunGenerator(const fs::path& src, const fs::path& out, std::string* err = nullptr) {
  // The capture file lives inside `out`, so that directory must exist before the call. It is read
  // and then removed below, so callers find only the generator's own files there.
  const fs::path errFile = out / "stderr.txt";
  const std::string cmd = std::string("\"") + RR_ASSETGEN_ART + "\" \"" + src.string() + "\" \"" + out.string() +
                          "\" >/dev/null 2>\"" + errFile.string() + "\"";
  const int status = std::system(cmd.c_str());
  if (err) *err = ReadAll(errFile);
  fs::remove(errFile);
  // A generator killed by a signal gives -1, which no real exit status (0 to 255) can equal, so a
  // crash never passes for a clean refusal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const fs::path kRepo = RR_SOURCE_DIR;

TEST(ArtGen, CommittedSheetIsTheGeneratorsOutput) {
  const fs::path out = TempDir("fresh");
  ASSERT_EQ(RunGenerator(kRepo / "assets/src/art", out), 0);
  for (const char* name : {"sheet.png", "atlas.json"}) {
    const std::string fresh = ReadAll(out / name);
    // ReadAll gives an empty string for a file it cannot open. Without this check two missing
    // files would compare equal and pass.
    ASSERT_FALSE(fresh.empty()) << name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files, one of them binary,
    // into the test log.
    EXPECT_TRUE(fresh == ReadAll(kRepo / "assets/sprites" / name))
        << name << " is stale: rebuild the assetgen-art target and commit the result";
  }
  fs::remove_all(out);
}

TEST(ArtGen, AtlasHoldsTogether) {
  const auto atlas = nlohmann::json::parse(ReadAll(kRepo / "assets/sprites/atlas.json"));
  const int sheetW = atlas["image"]["w"], sheetH = atlas["image"]["h"];
  // Both sides must be powers of two: n & (n - 1) clears the lowest set bit, so 256 & 255 is 0,
  // while 384 & 383 leaves 256.
  EXPECT_EQ(sheetW & (sheetW - 1), 0);
  EXPECT_EQ(sheetH & (sheetH - 1), 0);
  const auto& sprites = atlas["sprites"];
  for (const auto& [name, r] : sprites.items()) {
    EXPECT_LE(int(r["x"]) + int(r["w"]), sheetW) << name;
    EXPECT_LE(int(r["y"]) + int(r["h"]), sheetH) << name;
  }
  for (const char* anim : {"player", "ghost", "coin"}) {
    ASSERT_TRUE(atlas["animations"].contains(anim)) << anim;
    const auto& a = atlas["animations"][anim];
    const int frames = int(a["frames"].size());
    for (const auto& f : a["frames"]) EXPECT_TRUE(sprites.contains(f.get<std::string>())) << anim << ": " << f;
    for (const auto& r : a["ranges"]) {
      // With first 4 and last 7, an exit of 5 to 8 is accepted: 4 would leave before the range has
      // advanced, and 8 is the count just after the last frame.
      const int first = r["first"], last = r["last"], exit = r["exit"];
      EXPECT_LE(0, first);
      EXPECT_LE(first, last);
      EXPECT_LT(last, frames);
      // 0 means no exit frame; otherwise it must be reachable by the frame counter.
      EXPECT_TRUE(exit == 0 || (exit > first && exit <= last + 1)) << anim << " " << r["name"];
    }
  }
  EXPECT_EQ(atlas["animations"]["player"]["ranges"].size(), 18u);
  EXPECT_EQ(atlas["animations"]["ghost"]["ranges"].size(), 18u);
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(sprites.contains("fx_combo_" + std::to_string(k)));
  const std::string needed =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-.,:;!?/<>()#=_";
  // Glyphs are keyed by one-character strings, so each char is widened to a string before the
  // lookup.
  for (char c : needed) EXPECT_TRUE(atlas["font"]["glyphs"].contains(std::string(1, c))) << c;
}

// Broken sources are reported with the file and line, and nothing is written.
TEST(ArtGen, BrokenSourcesFailClearly) {
  struct Case {
    const char* what;
    const char* palette;
    const char* sprites;
    const char* expect;
  };
  // Each entry breaks one thing in otherwise minimal sources, and `expect` is a piece of the
  // message, not all of it. In "ragged rows" the first row is two wide and the second one, hence
  // "row 2 is 1 wide".
  const Case cases[] = {
      {"unknown key", "K 000000ff ink\n", "@sprite a\nKZ\n", "unknown palette key 'Z'"},
      {"ragged rows", "K 000000ff ink\n", "@sprite a\nKK\nK\n", "row 2 is 1 wide"},
      {"bad colour", "K 00zz00ff ink\n", "@sprite a\nK\n", "palette.txt:1"},
      {"missing frame", "K 000000ff ink\n", "@sprite a\nK\n\n@anim p\n0 idle 1 - - b\n", "unknown sprite 'b'"},
      {"exit outside range", "K 000000ff ink\n", "@sprite a\nK\n\n@anim p\n0 idle 1 3 - a\n", "exit"},
      {"mirror of nothing", "K 000000ff ink\n", "@sprite a mirror b\n", "mirror of unknown sprite"},
  };
  for (const Case& c : cases) {
    const fs::path src = TempDir("bad-src"), out = TempDir("bad-out");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the generator, a separate process, opens it.
    std::ofstream(src / "palette.txt") << c.palette;
    std::ofstream(src / "s.px") << c.sprites;
    std::string err;
    // The status must be exactly 1: neither success nor the -1 of a crash will do.
    EXPECT_EQ(RunGenerator(src, out, &err), 1) << c.what;
    EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
    EXPECT_FALSE(fs::exists(out / "sheet.png")) << c.what;
    fs::remove_all(src);
    fs::remove_all(out);
  }
}

}  // namespace
