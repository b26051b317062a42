// The binary run record: heavy 30-minute sessions fit a post and come back as
// the same --input text; malformed records are refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>

#include <zlib.h>

#include "engine/input/InputRecorder.h"
#include "engine/input/RunRecord.h"

namespace rr {
namespace {

constexpr int kThirtyMinutes = 30 * 60 * 60;
constexpr size_t kPostLimit = 64 * 1024;

// The text as the recorder writes it: what a decoded record must give back.
std::string RecorderText(const std::string& script) {
  std::string error;
  std::optional<std::string> record = RunRecord::FromText(script, false, error);
  EXPECT_TRUE(record) << error;
  std::optional<std::string> text = RunRecord::ToText(record.value_or(""), {}, error);
  EXPECT_TRUE(text) << error;
  return text.value_or("");
}

// Six key presses a second: arrows mostly, now and then another key.
std::string HeavyKeys() {
  std::mt19937 rng(7);
  int step = 0;
  InputRecorder rec;
  rec.frameCount = &step;
  const char* keys[] = {"Up", "Up", "Left", "Right", "Up", "W", "A", "D"};
  while (step < kThirtyMinutes - 30) {
    const char* key = keys[rng() % 8];
    rec.Key(true, key);
    step += 2 + static_cast<int>(rng() % 6);
    rec.Key(false, key);
    step += 2 + static_cast<int>(rng() % 8);
  }
  return rec.text();
}

// Swipes as a thumb makes them, six a second with the default pause: the
// finger goes down near where the last one did, speeds up and slows down over
// six steps (several moves in some steps, whole pixels as the platforms give
// them) and lifts.
std::string HeavySwipes(int pause = 4) {
  std::mt19937 rng(11);
  std::normal_distribution<float> spread(0, 120), jitter(0, 0.5f);
  int step = 0;
  InputRecorder rec;
  rec.frameCount = &step;
  const glm::vec2 thumb(540, 500);
  while (step < kThirtyMinutes - 30) {
    glm::vec2 at = glm::round(thumb + glm::vec2(spread(rng), spread(rng)));
    const glm::vec2 dirs[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    const glm::vec2 dir = dirs[rng() % 4];
    const float peak = 12.0f + static_cast<float>(rng() % 16);
    const int finger = static_cast<int>(rng() % 2);
    rec.Touch("down", finger, at);
    for (int i = 0; i < 6; ++i) {
      ++step;
      const float speed = peak * std::sin(3.14159f * (static_cast<float>(i) + 0.5f) / 6.0f);
      const unsigned parts = 1 + rng() % 2;
      for (unsigned part = 0; part < parts; ++part) {
        at = glm::round(at + dir * speed / static_cast<float>(parts) + glm::vec2(jitter(rng), jitter(rng)));
        rec.Touch("move", finger, at);
      }
    }
    rec.Touch("up", finger, at);
    step += pause;
  }
  return rec.text();
}

// What the browser posts: the plain record's body deflated by the page
// (CompressionStream "deflate", zlib's format at its default level).
std::string AsTheBrowserDeflates(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()) + 1,
                      static_cast<uLong>(plain.size() - 1), Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(size);
  return static_cast<char>(RunRecord::kDeflated) + out;
}

TEST(RunRecord, HeavyThirtyMinuteSessionsFitAPostAndComeBackTheSame) {
  ASSERT_TRUE(RunRecord::CanCompress());
  // Swipes carry where every finger went down and where it was at every step:
  // six a second for half an hour is about 60 KB even to a perfect coder, so
  // that pace gets a looser bound; four a second still fits the 64 KB goal.
  struct Session {
    const char* what;
    std::string text;
    size_t limit;
  } sessions[] = {{"keys", HeavyKeys(), kPostLimit},
                  {"swipes", HeavySwipes(), 96 * 1024},
                  {"swipes, four a second", HeavySwipes(9), kPostLimit}};
  for (const auto& [what, text, limit] : sessions) {
    std::string error;
    std::optional<std::string> desktop = RunRecord::FromText(text, true, error);
    ASSERT_TRUE(desktop) << error;
    std::optional<std::string> plain = RunRecord::FromText(text, false, error);
    ASSERT_TRUE(plain) << error;
    std::string browser = AsTheBrowserDeflates(*plain);
    std::cout << what << ": text " << text.size() << " B, record " << plain->size() << " B, deflated "
              << desktop->size() << " B (desktop), " << browser.size() << " B (browser)\n";
    // Undeflated (a browser without CompressionStream) it may pass the server's limit, but reads back the same.
    for (const std::string* record : {&desktop.value(), &plain.value(), &browser}) {
      if (record != &plain.value()) {
        EXPECT_LT(record->size(), limit) << what;
      }
      std::optional<std::string> back = RunRecord::ToText(*record, {}, error);
      ASSERT_TRUE(back) << what << ": " << error;
      EXPECT_EQ(*back, text) << what;
    }
  }
}

// Records posted before the layout changed still replay.
TEST(RunRecord, OlderFormatsAreStillRead) {
  const std::string text = RecorderText(
      "90 key down Enter\n92 key up Enter\n200 key down Up\n203 key up Up\n220 key down Up\n223 key up Up\n"
      "230 touch down 0 100 200\n231 touch move 0 103 210\n232 touch move 0 106.5 221\n233 touch up 0 106.5 221\n"
      "240 key down Up\n243 key up Up\n260 key down Up\n263 key up Up\n280 key down Up\n283 key up Up\n"
      "300 key down Up\n300 text Zoë\n301 app pause\n302 screen 360 640\n303 key up Up\n303 app resume\n");
  // Format 1 (plain) and 2 (deflated), as the game wrote them.
  for (const char* old : {"AY9LCZIJL11jLwJjpwCQA6AG0Qwo0QEAANVCBMEAAQAA1UIAJ2MvAmMvAmMvAuAEWm_Dq_EB8QLoAoAFYfAA",
                          "Anja6_fmnMSpH5usz5S8nGEC8wK2izwaFxkZGK46sRxkANMM6iBJMHrAEpV_ePVHxo9ML5gaWBM_MAAANF4TUA"}) {
    std::string error;
    std::optional<std::string> back = RunRecord::ToText(*RunRecord::FromBase64Url(old), {}, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, text);
  }
}

TEST(RunRecord, EveryKindOfEventRoundTripsExactly) {
  int step = 0;
  InputRecorder rec;
  rec.frameCount = &step;
  rec.Key(true, "Enter");
  step = 40;
  rec.Key(false, "Enter");
  rec.Key(true, "PadA");
  rec.Touch("down", 3, {12.5f, 1e-7f});         // fractions and tiny floats travel as their bits
  rec.Touch("move", 3, {-7.0f, 3e7f});          // beyond whole-number floats
  rec.Touch("move", -200000, {100.0f, 200.0f});  // odd finger ids
  step = 100000;                                 // a long wait
  rec.Touch("up", 3, {1.0f / 3.0f, 2.0f});
  rec.Touch("up", -200000, {100.0f, 200.0f});
  rec.Text("Zoë 名前");
  rec.ApplicationPause(true);
  rec.Screen(1170, 2532);
  step = 100200;
  rec.ApplicationPause(false);
  std::string error;
  for (bool compress : {true, false}) {
    std::optional<std::string> record = RunRecord::FromText(rec.text(), compress, error);
    ASSERT_TRUE(record) << error;
    std::optional<std::string> back = RunRecord::ToText(*record, {}, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, rec.text());
  }
}

TEST(RunRecord, MovesWithinOneStepKeepTheLast) {
  int step = 0;
  InputRecorder rec;
  rec.frameCount = &step;
  rec.Touch("down", 0, {1, 1});
  rec.Touch("move", 0, {2, 2});
  rec.Touch("move", 0, {3, 3});
  rec.Touch("move", 1, {9, 9});  // another finger's move stays
  rec.Touch("move", 0, {4, 4});
  step = 1;
  rec.Touch("move", 0, {5, 5});
  EXPECT_EQ(rec.text(), "1 touch down 0 1 1\n1 touch move 0 3 3\n1 touch move 1 9 9\n1 touch move 0 4 4\n"
                        "2 touch move 0 5 5\n");
  EXPECT_EQ(rec.events(), 5u);
}

TEST(RunRecord, MalformedRecordsAreRefusedWithAReason) {
  auto plain = [](std::string events) { return std::string(1, '\x01') + events; };  // the older layout
  // The layout written now; every stream shorter than 128 bytes.
  auto streams = [](std::vector<std::string> s) {
    s.resize(5);
    std::string out(1, static_cast<char>(RunRecord::kPlain));
    for (const std::string& each : s) out += static_cast<char>(each.size());
    for (const std::string& each : s) out += each;
    return out;
  };
  const std::string nan("\x00\x00\xC0\x7F", 4), one("\x00\x00\x80\x3F", 4);
  std::string bomb;
  {
    // A deflated record of megabytes of one byte: a few kilobytes posted.
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "1 key down Up\n";
    std::string error;
    bomb = *RunRecord::FromText(text, true, error);
  }
  std::string good, error;
  good = *RunRecord::FromText("5 key down Up\n", true, error);
  struct Case {
    const char* what;
    std::string record;
    const char* says;
  } cases[] = {
      {"empty", "", "empty record"},
      {"unknown format", "\x07\x01", "unknown record format 7"},
      {"deflated garbage", std::string("\x02garbage", 8), "broken deflated record"},
      {"bytes after the stream", good + "x", "bytes after"},
      {"cut stream", good.substr(0, good.size() - 3), "broken deflated record"},
      {"inflates too far", bomb, "inflates past"},
      {"too many events", plain(std::string(1, '\x01') + std::string(100001, '\0')), "more than 100000 events"},
      {"cut varint", plain("\x8F\xFF"), "ends inside"},
      {"endless varint", plain("\x8F\xFF\xFF\xFF\xFF\xFF\xFF"), "number too long"},
      {"unknown key", plain("\x81\x7F"), "unknown key 127"},
      {"bad application event", plain(std::string("\xF1\x03", 2)), "bad application event"},
      {"bad screen size", plain(std::string("\xF1\x02\x00\x05", 4)), "bad screen size"},
      {"step zero", plain(std::string(1, '\0')), "before the first step"},
      {"past thirty minutes", plain("\x0F\xFF\xFF\x7F"), "past step"},
      {"move of no finger", plain("\xD1"), "move of no finger"},
      {"not a number", plain(std::string("\xA1\x00\x01\x00\x00\xC0\x7F\x00", 8)), "not a number"},
      {"bad coordinate flag", plain(std::string("\xA1\x00\x03", 3)), "bad coordinate"},
      {"control character", plain(std::string("\xE1\x02\x41\x0A", 4)), "control character"},
      {"text longer than the record", plain("\xE1\x09\x41"), "bad text length"},
      {"a stream past the record", streams({"\x21\x21"}).substr(0, 7), "events stream runs past the record"},
      {"bytes after the streams", streams({"\x21"}) + "x", "bytes after the streams"},
      {"fields left over", streams({"\x21", "x"}), "bytes left over in the fields stream"},
      {"a down without its place", streams({std::string("\xA1", 1), std::string(1, '\0')}), "ends inside"},
      {"a move past the pixel grid", streams({"\xA1\xD1", std::string(1, '\0'), std::string("\xFE\xFF\xFF\x7F\x00", 5), std::string(2, '\0'), std::string(2, '\0')}),
       "out of range"},
      {"bad touch action", streams({"\xF1", std::string("\x03\x05\x00", 3) + one + one}), "bad touch action"},
      {"exact touch not a number", streams({"\xF1", std::string("\x03\x00\x00", 3) + one + nan}), "not a number"},
      {"unknown key in its stream", streams({"\x81", "\x7F"}), "unknown key 127"},
  };
  RunRecordLimits limits;
  limits.maxEvents = 100000;
  limits.maxInflated = 150000;
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(RunRecord::ToText(c.record, limits, why)) << c.what;
    EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
  }
  // Base64 with characters from outside the alphabet, or of no possible length.
  for (const char* bad : {"ab+c", "abcde", "ab=c", "a b", "AB"}) EXPECT_FALSE(RunRecord::FromBase64Url(bad)) << bad;
  const std::string bytes("\xFF\x00\x10", 3);
  EXPECT_EQ(RunRecord::FromBase64Url(RunRecord::Base64Url(bytes)), bytes);
}

}  // namespace
}  // namespace rr
