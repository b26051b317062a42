// The browser game's files served next to the score paths by --web DIR.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "server/WebFiles.h"
#include "tests/server/Harness.h"

namespace rr::test {
namespace {

namespace fs = std::filesystem;

// Parent folders are made first, so nested paths such as site/sub/inner.txt need no setup of their
// own. Binary mode keeps the bytes exact, and the temporary stream closes at the end of the
// statement, so the file is complete on return.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One request exactly as written (no client tidies the path), read to the close.
Response Raw(std::uint16_t port, const std::string& method, const std::string& path,
             const std::string& acceptEncoding = "") {
  // Returned as it stands when connecting or sending fails, or when the reply has no header end.
  // Nothing is asserted here, so a failure shows only in the values the caller checks.
  Response r;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return r;
  }
  // "Connection: close" asks the server to hang up after its reply. The receive loop below relies
  // on that, as it stops only at the close or on an error.
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // With no value the header is left out altogether, which is not the same request as one with an
  // empty header.
  if (!acceptEncoding.empty()) request += "Accept-Encoding: " + acceptEncoding + "\r\n";
  request += "Content-Length: 0\r\n\r\n";
  if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return r;
  }
  std::string all;
  char buf[65536];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  close(fd);
  // The first blank line splits head from body. The head loses its last line break, so the final
  // header line is the one for which the search below finds no next break.
  const std::size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.body = all.substr(end + 4);
  std::string head = all.substr(0, end);
  // In "HTTP/1.1 200 OK" the first space is at index 8, so the three characters from index 9 are
  // "200".
  r.status = std::stol(head.substr(head.find(' ') + 1, 3));
  // "at" stands on the line break before a header line. Starting at the first break skips the
  // status line.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    // HTTP header names ignore case, so they are stored in lower case, as the tests look them up.
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skips the colon and one space: in "vary: Accept-Encoding" the colon is at 4 and the value
    // starts at 6. A repeated header keeps its last value.
    r.headers[name] = line.substr(colon + 2);
    at = next;
  }
  return r;
}

TEST(WebFiles, GzipWeightsNamesAndTypes) {
  // Coding names match whole and in either case, so "xgzip" does not count. A weight of zero in
  // either spelling refuses gzip, while 0.001 still accepts it.
  struct Case {
    const char* header;
    bool gzip;
  } cases[] = {{"gzip", true},        {"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true},
               {"gzip;q=0", false},   {"gzip;q=0.000", false},     {"deflate", false},
               {"", false},           {"xgzip", false},            {"identity, gzip ; q=0.001", true}};
  for (const Case& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;

  // The hash is a part between dots: eight and ten hex digits pass, seven do not. It need not
  // stand right before the extension's dot in a bare name; folders and a ".data" part before it
  // are fine.
  EXPECT_TRUE(WebFiles::IsHashed("rungrush.0123abcd.wasm"));
  EXPECT_TRUE(WebFiles::IsHashed("assets/rungrush.data.89abcdef01.bin"));
  EXPECT_FALSE(WebFiles::IsHashed("index.html"));
  EXPECT_FALSE(WebFiles::IsHashed("rungrush.js"));
  EXPECT_FALSE(WebFiles::IsHashed("0123abcdef.js"));   // the name itself, not a hash part
  EXPECT_FALSE(WebFiles::IsHashed("app.0123ABCD.js"));  // hashes are lower-case hex
  EXPECT_FALSE(WebFiles::IsHashed("app.0123abc.js"));   // too short to be one

  // The last extension decides, so the hash part in the middle does not disturb the type.
  EXPECT_STREQ(WebFiles::MimeType("x.0123abcd.wasm"), "application/wasm");
  EXPECT_STREQ(WebFiles::MimeType("index.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(WebFiles::MimeType("manifest.webmanifest"), "application/manifest+json");
  EXPECT_STREQ(WebFiles::MimeType("noextension"), "application/octet-stream");
}

class WebServe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(TempDir()) / "web";
    Write(dir_ / "site/index.html", "<!doctype html>page");
    // The length is given because the text starts with a NUL: one byte plus the nine of
    // "asm-plain" makes 10. Without it the string would end up empty.
    Write(dir_ / "site/rungrush.0123abcd.wasm", std::string("\0asm-plain", 10));
    // Not real gzip data. The differing text shows which of the two files was sent, and that it
    // was sent as stored.
    Write(dir_ / "site/rungrush.0123abcd.wasm.gz", "gz-bytes");
    Write(dir_ / "site/manifest.webmanifest", "{}");
    Write(dir_ / "site/sub/inner.txt", "inner");
    Write(dir_ / "site/.hidden", "hidden");
    Write(dir_ / "secret.txt", "outside the folder");
    // The link's name is inside the folder but its target is not, so checking the requested name
    // alone would let it through.
    fs::create_symlink(dir_ / "secret.txt", dir_ / "site/link-out.txt");
    server_.Start(FreshStore("web"), {"--web", (dir_ / "site").string()});
  }
  fs::path dir_;
  ServerProcess server_;
};

TEST_F(WebServe, ServesThePageAndItsFilesWithTypesCachingAndGzip) {
  // The client accepts gzip, but index.html has no .gz file beside it, so the plain bytes must
  // come without a content-encoding.
  Response page = Raw(server_.Port(), "GET", "/", "gzip");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html>page");
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("cache-control"), "no-store");
  EXPECT_EQ(page.Header("content-encoding"), "");

  // The .gz file is sent under the type of the file it stands for. The hashed name allows caching
  // for 31536000 seconds, which is 365 days, and Vary keeps caches from giving the gzip copy to
  // clients that cannot read it.
  Response gz = Raw(server_.Port(), "GET", "/rungrush.0123abcd.wasm", "gzip, deflate");
  EXPECT_EQ(gz.status, 200);
  EXPECT_EQ(gz.body, "gz-bytes");
  EXPECT_EQ(gz.Header("content-encoding"), "gzip");
  EXPECT_EQ(gz.Header("content-type"), "application/wasm");
  EXPECT_EQ(gz.Header("cache-control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(gz.Header("vary"), "Accept-Encoding");

  Response plain = Raw(server_.Port(), "GET", "/rungrush.0123abcd.wasm", "gzip;q=0");
  EXPECT_EQ(plain.body, std::string("\0asm-plain", 10));
  EXPECT_EQ(plain.Header("content-encoding"), "");

  // Neither the page nor a hashed name: a cache may keep it but must ask the server again before
  // using it.
  Response manifest = Raw(server_.Port(), "GET", "/manifest.webmanifest");
  EXPECT_EQ(manifest.Header("content-type"), "application/manifest+json");
  EXPECT_EQ(manifest.Header("cache-control"), "no-cache");
  EXPECT_EQ(Raw(server_.Port(), "GET", "/sub/inner.txt").body, "inner");

  // The score paths are the score server's still.
  EXPECT_EQ(Raw(server_.Port(), "GET", "/healthz").status, 200);
  EXPECT_EQ(Raw(server_.Port(), "GET", "/zumbar/GetSeed.php").status, 200);
  EXPECT_EQ(Raw(server_.Port(), "GET", "/v1/board").status, 200);
  EXPECT_EQ(Raw(server_.Port(), "POST", "/").status, 405);
}

TEST_F(WebServe, NothingOutsideTheFolderOrHiddenIsServed) {
  // Raw sends these unchanged. They cover plain and percent-encoded parent steps, the outward
  // link, a dot file, a doubled slash, a folder in place of a file, an encoded NUL and
  // backslashes.
  for (const char* path : {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                           "/link-out.txt", "/.hidden", "//etc/passwd", "/sub", "/sub/", "/missing.js",
                           "/index.html%00.png", "/sub\\..\\..\\secret.txt"}) {
    Response r = Raw(server_.Port(), "GET", path, "gzip");
    // Either refusal will do. The body checks look for words from secret.txt and .hidden, so a
    // leak is caught whatever the status.
    EXPECT_TRUE(r.status == 404 || r.status == 400) << path << " gave " << r.status;
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("hidden"), std::string::npos) << path;
  }
  // A clean exit shows the server is still running properly after these requests.
  EXPECT_TRUE(server_.Terminate() == 0);
}

TEST(WebFiles, NoWebFolderMeansNoPageAndAMissingFolderIsRefused) {
  ServerProcess plain;
  plain.Start(FreshStore("noweb"));
  EXPECT_EQ(Raw(plain.Port(), "GET", "/").status, 404);

  const std::string missing = (fs::path(TempDir()) / "no-such-folder").string();
  // Braces matter: WebFiles(missing) as a statement would declare a new variable called "missing"
  // instead of passing the path.
  EXPECT_THROW(WebFiles{missing}, std::runtime_error);
}

}  // namespace
}  // namespace rr::test
