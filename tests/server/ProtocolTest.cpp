#include <gtest/gtest.h>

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
      {"fifteen chars  x", "fifteen chars  x"},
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
  for (const char* bad : {"", " 1", "1 ", "+1", "2147483648", "1e3", "0x10", "12a"}) {
    EXPECT_FALSE(ParseInt32(bad)) << bad;
  }
}

TEST(Md5Hex, MatchesKnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("bob10k7Rq2vLm9XwT4cZ"), "60796c48dfedded75d2a739ac1a4b546");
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
