/*
 * Runs the HTTP client against real loopback sockets, using a plain server for the fixture tests
 * and a TLS server for the certificate test. A test starts a request, pumps the client through
 * PollUntilDone until the done flag is set, then reads status, error and body from the shared
 * request object. Failures are told apart by a short error text, and the tests pin those texts
 * exactly. Requests refused up front or cancelled are done without any further poll.
 */
#include "engine/net/Http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/Log.h"
#include "tests/net/TestServer.h"

namespace rr {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

// Polls like the frame loop would, with a bound so a hang fails instead of blocking.
bool PollUntilDone(HttpClient& client, const HttpRequest& request, std::chrono::milliseconds limit = 5s) {
  // A steady clock keeps the bound right even if the system time is changed. The result is false
  // when the limit passes first, so callers assert on it before reading the request.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!request.done && std::chrono::steady_clock::now() < deadline) {
    client.Poll();
    std::this_thread::sleep_for(1ms);
  }
  return request.done;
}

class HttpTest : public ::testing::Test {
 protected:
  // Quiet mode still has to feed an installed sink: the POST test below runs with it on and
  // expects captured lines.
  void SetUp() override { Log::SetQuiet(true); }
  TestServer server;
};

TEST(FormEncode, KeepsOrderAndEscapesAllButUnreserved) {
  // No fields give an empty string, with no stray separator. Below, a space must become %20 rather
  // than '+', and an empty value keeps its '='.
  EXPECT_EQ(FormEncode({}), "");
  EXPECT_EQ(FormEncode({{"name", "a b&c=d+e%f"}, {"score", "12"}, {"hash", ""}, {"id", "-1"}}),
            "name=a%20b%26c%3Dd%2Be%25f&score=12&hash=&id=-1");
  // Bytes are escaped one at a time, so a two-byte UTF-8 letter becomes %C3%AB. The keys z and a
  // are out of alphabetical order, which would expose any sorting.
  EXPECT_EQ(FormEncode({{"z", "~-._AZaz09"}, {"a", "Zo\xc3\xab\n<color>"}}), "z=~-._AZaz09&a=Zo%C3%AB%0A%3Ccolor%3E");
}

TEST_F(HttpTest, GetReadsBodyStatusAndHeaders) {
  HttpClient client;
  auto r = client.Get(server.Url("/ok"));
  EXPECT_FALSE(r->done);  // nothing completes before the first poll
  ASSERT_TRUE(PollUntilDone(client, *r));
  EXPECT_FALSE(r->failed) << r->error;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->ResponseHeader("x-player-token"), "tok-123");
  // The server sends X-Player-Token, so both lookups pass only if header names are compared
  // without regard to case.
  EXPECT_EQ(r->ResponseHeader("X-PLAYER-TOKEN"), "tok-123");
  EXPECT_TRUE(r->HasResponseHeader("content-type"));
  EXPECT_FALSE(r->HasResponseHeader("X-Missing"));
  // A missing header reads as an empty string, so only HasResponseHeader can tell it from one sent
  // empty.
  EXPECT_EQ(r->ResponseHeader("X-Missing"), "");
  EXPECT_EQ(client.Pending(), 0u);
}

TEST_F(HttpTest, PostSendsFieldsInOrderWithHeadersAndKeepsSecretsOutOfTheLog) {
  std::vector<std::string> logged;
  // Debug level lets the most detailed lines reach the sink, where a leaked token or hash would be
  // most likely to show.
  Log::SetLevel(LogLevel::Debug);
  Log::SetSink([&](LogLevel, std::string_view m) { logged.emplace_back(m); });

  HttpClient client;
  auto r = client.Post(server.Url("/echo"), {{"name", "b o&b"}, {"score", "5"}, {"hash", "secret-hash"}, {"ver", "0"}},
                       {{"X-Player-Token", "tok-secret"}});
  ASSERT_TRUE(PollUntilDone(client, *r));
  // The sink refers to the local vector, so it comes off while that vector is still alive.
  Log::SetSink(nullptr);
  Log::SetLevel(LogLevel::Info);

  ASSERT_FALSE(r->failed) << r->error;
  EXPECT_TRUE(r->body.starts_with("POST /echo HTTP/1.1\r\n")) << r->body;
  EXPECT_NE(r->body.find("\r\nX-Player-Token: tok-secret\r\n"), std::string::npos) << r->body;
  EXPECT_NE(r->body.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << r->body;
  // The echo route returns head, blank line and body, so the text after the last blank line is the
  // form exactly as it was sent.
  EXPECT_TRUE(r->body.ends_with("\r\n\r\nname=b%20o%26b&score=5&hash=secret-hash&ver=0")) << r->body;

  // Without this check the loop below would pass on an empty log and prove nothing.
  ASSERT_FALSE(logged.empty());
  for (const std::string& line : logged) {
    EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret-hash"), std::string::npos) << line;
  }
}

// An HTTP error keeps its status, but its body is dropped although the server sends "oops". When
// no answer arrives at all, the status stays 0.
TEST_F(HttpTest, FailuresCarryAShortReasonAndNoBody) {
  struct Case {
    std::string url;
    std::string error;
    long status;
  };
  const Case cases[] = {
      {server.Url("/status/404"), "HTTP 404", 404},
      {server.Url("/status/500"), "HTTP 500", 500},
      {"http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x", "refused", 0},
      {"ftp://127.0.0.1/x", "bad url", 0},
      {"", "bad url", 0},
  };
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = client.Get(c.url);
    ASSERT_TRUE(PollUntilDone(client, *r));
    EXPECT_TRUE(r->failed);
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, "");
  }
}

TEST_F(HttpTest, HeaderThatCouldSplitTheRequestIsRefused) {
  HttpClient client;
  // A line break in a value would start a second header line; a space in a name and an empty name
  // are not valid header syntax.
  for (const HttpHeaders& h : {HttpHeaders{{"X-Player-Token", "a\r\nX-Evil: 1"}}, HttpHeaders{{"Bad Name", "v"}},
                               HttpHeaders{{"", "v"}}}) {
    auto r = client.Get(server.Url("/echo"), h);
    // The refusal happens inside Get: the request is done without a single poll and never counts
    // as pending.
    EXPECT_TRUE(r->done);
    EXPECT_TRUE(r->failed);
    EXPECT_EQ(r->error, "bad header");
  }
  EXPECT_EQ(client.Pending(), 0u);
}

TEST_F(HttpTest, SlowAnswerTimesOut) {
  HttpOptions options;
  // The server holds /slow for up to ten seconds, so finishing within five shows that the client
  // gave up by itself.
  options.totalTimeoutMs = 300;
  HttpClient client(options);
  const auto start = std::chrono::steady_clock::now();
  auto r = client.Get(server.Url("/slow"));
  ASSERT_TRUE(PollUntilDone(client, *r));
  EXPECT_TRUE(r->failed);
  EXPECT_EQ(r->error, "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpTest, AnswerAboveTheCapIsAborted) {
  HttpOptions options;
  // The cap is inclusive: 4096 bytes fit and 4097 do not. Chunk size lines don't count towards it,
  // since a chunked body of exactly 4096 must pass too.
  options.maxResponseBytes = 4096;
  HttpClient client(options);
  struct Case {
    std::string path;
    bool fits;
  };
  // With a length the cap applies up front; chunked answers are cut while they arrive.
  for (const Case& c : {Case{"/big/4096", true}, Case{"/big/4097", false}, Case{"/chunked/4096", true},
                        Case{"/chunked/100000", false}}) {
    SCOPED_TRACE(c.path);
    auto r = client.Get(server.Url(c.path));
    ASSERT_TRUE(PollUntilDone(client, *r));
    EXPECT_EQ(r->failed, !c.fits) << r->error;
    EXPECT_EQ(r->error, c.fits ? "" : "too large");
    // A cut answer leaves an empty body, even when some chunks had already arrived.
    EXPECT_EQ(r->body.size(), c.fits ? 4096u : 0u);
  }
}

TEST_F(HttpTest, DroppingRequestsOrTheClientMidTransferIsSafe) {
  std::shared_ptr<HttpRequest> survivor;
  {
    // The inner scope destroys the client while survivor still holds its request.
    HttpClient client;
    survivor = client.Get(server.Url("/slow"));
    auto cancelled = client.Get(server.Url("/slow"));
    client.Get(server.Url("/ok"));  // nobody holds this one
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Three requests start out. The loop ends once /ok has finished, leaving the two slow ones, so
    // the cancel below hits a transfer in progress.
    while (client.Pending() > 2 && std::chrono::steady_clock::now() < deadline) {
      client.Poll();
      std::this_thread::sleep_for(1ms);
    }
    client.Cancel(cancelled);
    EXPECT_TRUE(cancelled->done);
    EXPECT_EQ(cancelled->error, "cancelled");
    EXPECT_EQ(client.Pending(), 1u);  // the unheld one has finished on its own
  }
  // Destroying the client must settle what is left as cancelled, or a holder waiting on done would
  // wait forever.
  EXPECT_TRUE(survivor->done);
  EXPECT_TRUE(survivor->failed);
  EXPECT_EQ(survivor->error, "cancelled");
}

// Needs no plain server, so it skips the fixture and has to quiet the log itself.
TEST(Https, CertificateAndHostNameAreChecked) {
  Log::SetQuiet(true);
  struct Case {
    std::string san;
    bool trustCert;
    std::string error;
  };
  const Case cases[] = {
      {"IP:127.0.0.1", true, ""},                   // trusted and issued for this address
      {"IP:127.0.0.1", false, "certificate"},       // not signed by anyone we trust
      {"DNS:other.example", true, "certificate"},   // trusted, but for another host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.san + (c.trustCert ? " trusted" : " untrusted"));
    // The host name is fixed when the certificate is made, so each case gets its own server.
    test::TlsServer server(c.san);
    HttpOptions options;
    // The certificate is self-signed, so naming it as the CA file is what makes it trusted.
    if (c.trustCert) options.caFile = server.CertFile();
    HttpClient client(options);
    auto r = client.Get(server.Url("/seed"));
    ASSERT_TRUE(PollUntilDone(client, *r));
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->body, c.error.empty() ? "secure" : "");
  }
}

}  // namespace
}  // namespace rr
