#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 with canned answers, one thread per
// connection, closed after each answer.
//   /ok            200 "hello" with an X-Player-Token header
//   /status/<n>    status n, body "oops"
//   /slow          answers after 10 s (or when the server stops)
//   /big/<n>       n bytes with Content-Length
//   /chunked/<n>   n bytes, chunked, no length
//   /echo          the request: method, target, header lines, blank line, body
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rr::test {

class TestServer {
 public:
  TestServer();
  ~TestServer();
  std::string Url(const std::string& path) const;
  int Port() const { return port_; }

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> workers_;
  std::thread acceptThread_;
};

// A loopback port with nothing listening on it.
int ClosedPort();

}  // namespace rr::test

namespace rr::test {

// An HTTPS server on 127.0.0.1 with a fresh self-signed certificate whose
// subject alternative name is `san` (e.g. "IP:127.0.0.1"); every request gets
// 200 "secure". CertFile() is the certificate as PEM, for a client to trust.
class TlsServer {
 public:
  explicit TlsServer(const std::string& san);
  ~TlsServer();
  std::string Url(const std::string& path) const;
  const std::string& CertFile() const { return certFile_; }

 private:
  void Loop();

  void* ctx_ = nullptr;  // SSL_CTX*
  int listenFd_ = -1;
  int port_ = 0;
  std::string certFile_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace rr::test
