/*
 * Checks the sound generator against the committed audio, against malformed sources and at the
 * loop point of a song. The first test renders the shipped JSON into a temporary folder, compares
 * each file with its committed twin, and then measures the samples handed back in memory. The
 * other two feed short JSON texts straight to RenderEffects and RenderMusic, so they touch no
 * files and a failure points at the parser or the renderer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assetgen/synth/Synth.h"

namespace rr::synth {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = RR_SOURCE_DIR;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  // A file that cannot be opened reads as an empty vector, so a missing file shows up as a failed
  // size check or comparison rather than an exception.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
  // Little-endian, as WAV stores its numbers: bytes 128, 187, 0, 0 give 128 + 187 * 256 = 48000.
  // The top byte is cast first because shifting it by 24 as a signed int could reach the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(Synth, RegeneratesTheCommittedFilesByteForByte) {
  const fs::path out = fs::temp_directory_path() / ("rr_synth_test_" + std::to_string(::getpid()));
  std::vector<Sound> sounds;
  std::string error = GenerateAll((SOURCE / "assets/src/sounds/effects.json").string(),
                                  (SOURCE / "assets/src/sounds/music.json").string(), out.string(), &sounds);
  ASSERT_EQ(error, "");

  // Every sound the game plays, each under its own file name.
  const char* expected[] = {"climb", "bump", "combo_done", "jump", "catch", "coin", "death", "boost",
                            "reverse", "snake", "ghost_spawn", "ghost_death", "ghost_grab", "tally_tick", "tally_done",
                            "climb_tick", "music"};
  for (const char* name : expected) {
    SCOPED_TRACE(name);
    const fs::path committed = SOURCE / "assets/audio" / (std::string(name) + ".wav");
    ASSERT_TRUE(fs::exists(committed)) << "run the assetgen-synth target and commit assets/audio";
    std::vector<uint8_t> fresh = ReadBytes(out / (std::string(name) + ".wav"));
    // Must come before the header checks: it stops the test on a short file, so that the reads at
    // offsets 22, 24 and 34 stay inside the vector.
    ASSERT_GT(fresh.size(), 44u);
    EXPECT_TRUE(fresh == ReadBytes(committed)) << "stale file: run the assetgen-synth target";
    EXPECT_EQ(U32(fresh, 24), 48000u);
    EXPECT_EQ(fresh[22], 1);   // mono
    EXPECT_EQ(fresh[34], 16);  // bits per sample
  }
  // The loop above proves that each expected sound exists; the equal count proves that no further
  // one was generated without being listed.
  EXPECT_EQ(sounds.size(), std::size(expected));

  for (const Sound& s : sounds) {
    Loudness l = Measure(s);
    EXPECT_LT(l.peakDb, -1.0) << s.name << " peaks too close to full scale";
    EXPECT_GT(l.rmsDb, -30.0) << s.name << " is nearly silent";
    if (s.name == "climb") {
      EXPECT_LT(l.seconds, 0.1) << "the climb tick repeats fast and must stay short";
    }
    if (s.name == "music") {
      EXPECT_GE(l.seconds, 60.0);
      EXPECT_LE(l.seconds, 75.0);
    }
  }
  fs::remove_all(out);
}

TEST(Synth, BadSourcesGiveAnErrorNamingTheFault) {
  struct Case {
    bool music;
    const char* json;
    // A part of the error text that names the fault, so a source refused for some other reason
    // still fails the test.
    const char* mentions;
  };
  // Each source is meant to break one rule. With rows_per_bar 4 the pattern "C4 . ." has three
  // cells and fills no whole bar, while "C4 Q9" fills its bar of two, which leaves the note name
  // as the only fault.
  const Case cases[] = {
      {false, "{ \"sounds\": [", "JSON"},
      {false, R"({"sounds": [{"name": "a", "layers": [{"wave": "sine", "frq": 3}]}]})", "frq"},
      {false, R"({"sounds": [{"name": "a", "layers": [{"wave": "sine", "freq": "H4"}]}]})", "H4"},
      {false, R"({"sounds": [{"name": "a", "layers": []}]})", "layers"},
      {false, R"({"sounds": [{"name": "../up", "layers": [{"wave": "sine"}]}]})", "names"},
      {false, R"({"sounds": [{"name": "a", "layers": [{"wave": "sine", "env": {"a": -1}}]}]})", "env"},
      {true, R"({"channels": {"c": {"instrument": "none"}}, "order": ["s"]})", "unknown instrument"},
      {true, R"({"rows_per_bar": 4, "instruments": {"i": {"layers": [{"wave": "sine"}]}},
                 "channels": {"i": {}}, "patterns": {"p": "C4 . ."}, "sections": {"s": {"bars": 1, "i": ["p"]}},
                 "order": ["s"]})", "whole number of bars"},
      {true, R"({"rows_per_bar": 2, "instruments": {"i": {"layers": [{"wave": "sine"}]}},
                 "channels": {"i": {}}, "patterns": {"p": "C4 Q9"}, "sections": {"s": {"bars": 1, "i": ["p"]}},
                 "order": ["s"]})", "Q9"},
      {true, R"({"instruments": {"i": {"layers": [{"wave": "sine"}]}}, "channels": {"i": {}},
                 "sections": {"s": {"bars": 1e300}}, "order": ["s"]})", "bars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Rendered r = c.music ? RenderMusic(c.json) : RenderEffects(c.json);
    EXPECT_FALSE(r.Ok());
    // A refused source yields no sounds at all, not those rendered before the fault was met.
    EXPECT_TRUE(r.sounds.empty());
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
}

// At tempo 150 a beat lasts 0.4 s and a row 0.1 s, which is 4800 samples. The note starts at
// sample 14400 and the song ends at 19200, so the 0.2 s release has to run over the end.
TEST(Synth, NoteRingingPastTheEndOfTheSongWrapsToItsStart) {
  // One bar of four rows; only the last row plays, with a long release.
  const char* song = R"({
    "tempo": 150, "rows_per_beat": 4, "rows_per_bar": 4,
    "instruments": {"i": {"layers": [{"wave": "sine", "env": {"a": 0.001, "d": 0, "s": 1, "r": 0.2}}]}},
    "channels": {"i": {}},
    "patterns": {"p": ". . . A4"},
    "sections": {"s": {"bars": 1, "i": ["p"]}},
    "order": ["s"]})";
  Rendered r = RenderMusic(song);
  ASSERT_TRUE(r.Ok()) << r.error;
  const std::vector<int16_t>& s = r.sounds.at(0).samples;
  ASSERT_EQ(s.size(), 4u * 4800u);  // four rows of 0.1 s, nothing more
  int loudestAtStart = 0;
  // These 2400 samples are the first 50 ms, inside a row that is a rest, so only the wrapped
  // release can be heard there. Widening to int first lets abs(-32768) fit.
  for (std::size_t i = 0; i < 2400; ++i) loudestAtStart = std::max(loudestAtStart, std::abs(int{s[i]}));
  EXPECT_GT(loudestAtStart, 1000) << "the held note must carry on over the loop point";
}

}  // namespace
}  // namespace rr::synth
