#include <gtest/gtest.h>

#include <random>

#include "server/HttpServer.h"
#include "server/Protocol.h"

namespace rr {
namespace {

TEST(CleanName, KeepsTheListAndMarkUpIntact) {
  struct Case {
    std::string raw, clean;
  } cases[] = {
      {"", ""},
      {"none", "none"},
      {"a;b,c<d>e", "abcde"},
      {"  spaced out  ", "spaced out"},
      {"line\nbreak\r\ttab\x7f", "linebreaktab"},
      {"exactly16chars!!", "exactly16chars!!"},
      {"seventeen chars!!", "seventeen chars!"},
      {"two  spaces  fold", "two spaces fold"},
      {"abcdefghijklmno p", "abcdefghijklmno"},  // no trailing space after the cut
      {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xae\xc3\xaf\xc3\xb4\xc5\x93\xc3\xb9\xc3\xbb"
       "\xc3\xbc\xc3\xbf\xc3\xa0",
       "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xae\xc3\xaf\xc3\xb4\xc5\x93\xc3\xb9\xc3\xbb"
       "\xc3\xbc\xc3\xbf"},  // 16 characters, not 16 bytes
      {"bad\xff\xc3utf8\xe2\x80\xa8", "badutf8"},  // broken bytes and U+2028 dropped
      {"\xc2\x85next", "next"},                   // C1 line break
      {"\xc0\xbcoverlong", "overlong"},           // an overlong "<" is not a way around the rule
  };
  for (const auto& c : cases) EXPECT_EQ(CleanName(c.raw), c.clean) << c.raw;
}

TEST(CleanName, KeepsEveryScriptAndDropsWhatCannotBeSeen) {
  struct Case {
    const char* what;
    std::string raw, clean;
  } cases[] = {
      {"Cyrillic", "Иван Петров", "Иван Петров"},
      {"Latin and Han", "Zoë 花子", "Zoë 花子"},
      {"Greek", "Νίκος", "Νίκος"},
      {"Arabic", "محمد علي", "محمد علي"},
      {"Hebrew", "דוד", "דוד"},
      {"Devanagari", "अर्जुन", "अर्जुन"},
      {"Thai", "สมชาย", "สมชาย"},
      {"Hangul", "김민준", "김민준"},
      {"Kana", "さくら", "さくら"},
      {"Georgian", "ნინო", "ნინო"},
      {"Armenian", "Արամ", "Արամ"},
      {"Ethiopic", "አበበ", "አበበ"},
      {"Tamil", "தமிழ்", "தமிழ்"},
      {"emoji", "😀 climber", "😀 climber"},
      // Normalised to NFC: a decomposed letter becomes the composed one.
      {"combining diaeresis", "Zoe\u0308", "Zoë"},
      {"conjoining jamo", "\u1112\u1161\u11ab", "한"},
      // Invisible characters cannot make a name pose as another or look empty.
      {"zero-width joiner", "no\u200dne", "none"},
      {"zero-width space and joiners", "n\u200bo\u200cn\u2060e\ufeff", "none"},
      {"bidi override", "\u202eevil\u202c", "evil"},
      {"bidi isolates and marks", "\u2067a\u200fb\u2069", "ab"},
      {"soft hyphen", "no\u00adne", "none"},
      {"only invisible", "\u200b\u200d\u2060\u180e\u3164\u2800", ""},
      {"tag characters", "a\U000e0041\U000e007f", "a"},
      {"private use", "a\ue000b", "ab"},
      {"other spaces fold", "\u3000a\u00a0\u2003 b\u205f", "a b"},
      // Invalid UTF-8 is dropped byte by byte, never stored.
      {"surrogate", "ab\xed\xa0\x80" "cd", "abcd"},
      {"past U+10FFFF", "\xf4\x90\x80\x80x", "x"},
      {"lone continuation", "\x80\xbfok", "ok"},
      {"truncated sequence", "ok\xe4\xb8", "ok"},
      // A character whose canonical form is ";" is still no separator.
      {"Greek question mark", "a\u037eb", "ab"},
      // The cut falls between whole characters.
      {"emoji with skin tone at the cut", std::string(15, 'x') + "\U0001f44d\U0001f3fd", std::string(15, 'x')},
      {"accent at the cut", std::string(15, 'x') + "e\u0301", std::string(15, 'x') + "é"},
      // A pile of combining marks is one character: it cannot push past the cut.
      {"a mark pile", "a" + [] {
         std::string marks;
         for (int i = 0; i < 30; ++i) marks += "\u0301\u0302";
         return marks;
       }(),
       "á"},
  };
  for (const auto& c : cases) {
    std::string clean = CleanName(c.raw);
    EXPECT_EQ(clean, c.clean) << c.what;
    EXPECT_EQ(CleanName(clean), clean) << c.what << ": cleaning twice changed it";
  }
}

TEST(CleanName, RandomBytesAlwaysGiveValidShortUtf8) {
  std::mt19937 rng(7);
  // Bytes drawn to hit lead bytes, continuations and separators often.
  const std::string alphabet = std::string("a;,<> \n") + "\xc3\xa9\xe2\x80\x8d\xed\xa0\xf0\x9f\x98\x80\xcc\x81\xff";
  for (int n = 0; n < 20000; ++n) {
    std::string raw;
    int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      raw += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    std::string clean = CleanName(raw);
    ASSERT_TRUE(IsValidUtf8(clean)) << testing::PrintToString(raw);
    ASSERT_EQ(clean.find_first_of(";,<>\n"), std::string::npos) << testing::PrintToString(raw);
    ASSERT_EQ(CleanName(clean), clean) << testing::PrintToString(raw);
  }
}

TEST(ParseForm, DecodesLikeABrowser) {
  auto f = ParseForm("name=a%20b+c&score=10&empty=&flag&name=second&x=%3B%2c");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->at("name"), "a b c");
  EXPECT_EQ(f->at("score"), "10");
  EXPECT_EQ(f->at("empty"), "");
  EXPECT_EQ(f->at("flag"), "");
  EXPECT_EQ(f->at("x"), ";,");
  EXPECT_FALSE(ParseForm("a=%4"));
  EXPECT_FALSE(ParseForm("a=%g0"));
}

TEST(ParseInt32, AcceptsOnlyPlainDecimalIn32Bits) {
  EXPECT_EQ(ParseInt32("-1"), -1);
  EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(ParseInt32("0"), 0);
  // One spelling per number: otherwise "007" and "7" would be two valid hashes of one score.
  for (const char* bad : {"", " 1", "1 ", "+1", "2147483648", "1e3", "0x10", "12a", "007", "-0", "00", "-", "-01"}) {
    EXPECT_FALSE(ParseInt32(bad)) << bad;
  }
}

TEST(Md5Hex, MatchesKnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("bob10k7Rq2vLm9XwT4cZ"), "60796c48dfedded75d2a739ac1a4b546");
}

// A run under way at midnight is kept for a while on the day before's seed; none other is.
TEST(DailySeed, RunsBelongToTheirDayWithAGraceAfterMidnight) {
  const std::time_t may2 = 1714608000;  // 2024-05-02 00:00:00 UTC
  ASSERT_EQ(UtcDate(may2), "2024-05-02");
  const std::int32_t may1Seed = DailySeed("s", "2024-05-01"), may2Seed = DailySeed("s", "2024-05-02");
  EXPECT_TRUE(SeedOfTheDay("s", may2Seed, may2 + 3600));
  EXPECT_TRUE(SeedOfTheDay("s", may1Seed, may2 + 60 * kMidnightGraceMinutes - 1));
  EXPECT_FALSE(SeedOfTheDay("s", may1Seed, may2 + 60 * kMidnightGraceMinutes));
  EXPECT_FALSE(SeedOfTheDay("s", DailySeed("s", "2024-05-03"), may2 + 60));
  EXPECT_FALSE(SeedOfTheDay("s", DailySeed("s", "2024-04-30"), may2 + 60));
  EXPECT_FALSE(SeedOfTheDay("t", may2Seed, may2 + 3600));
}

TEST(DailySeed, DependsOnSecretAndDay) {
  EXPECT_EQ(DailySeed("s", "2024-05-01"), DailySeed("s", "2024-05-01"));
  EXPECT_NE(DailySeed("s", "2024-05-01"), DailySeed("s", "2024-05-02"));
  EXPECT_NE(DailySeed("s", "2024-05-01"), DailySeed("t", "2024-05-01"));
}

TEST(ParseListen, SplitsHostAndPort) {
  std::string host;
  std::uint16_t port = 0;
  EXPECT_TRUE(ParseListen("127.0.0.1:8080", host, port));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8080);
  EXPECT_TRUE(ParseListen("[::1]:0", host, port));
  EXPECT_EQ(host, "::1");
  for (const char* bad : {"8080", ":80", "host:", "host:99999", "::1:80", "h:8x"}) {
    EXPECT_FALSE(ParseListen(bad, host, port)) << bad;
  }
}

}  // namespace
}  // namespace rr
