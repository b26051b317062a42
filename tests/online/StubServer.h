#pragma once
// A canned score server on 127.0.0.1: every request gets the status and body
// set last. For answers the real server never gives (errors, hostile lists).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace rr::test {

class StubServer {
 public:
  StubServer();
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  // `headers`: more header lines, each ending in "\r\n".
  void Answer(int status, std::string body, std::string headers = {});
  std::string Base() const;

 private:
  void Loop();

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string headers_;
  std::thread thread_;
};

// "http://127.0.0.1:<port>" with nothing listening behind it.
std::string ClosedBase();

}  // namespace rr::test
