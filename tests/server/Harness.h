#pragma once
// Runs the real rungrush-server binary on a loopback port and talks to it over HTTP.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rr::test {

inline constexpr const char* kKey = "testkey-abcdefg";  // 15 characters

struct Response {
  long status = 0;  // 0: no answer at all
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string Header(const std::string& lower) const {
    auto it = headers.find(lower);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string FirstLine() const { return body.substr(0, body.find('\n')); }
};

// One keep-alive connection's worth of libcurl.
class Client {
 public:
  explicit Client(std::string base);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Seconds before a request counts as unanswered (status 0).
  void SetTimeout(double seconds) { timeout_ = seconds; }

  Response Get(const std::string& path);
  Response Post(const std::string& path, const std::string& body, const std::string& token = "",
                const std::string& contentType = "");
  // Posts a score with a correct hash unless `hash` is given.
  Response AddScore(const std::string& name, const std::string& score, std::int64_t id, const std::string& token = "",
                    const std::string& hash = "");
  std::string Scores();

 private:
  Response Send(const std::string& path, const std::string* body, const std::string& token,
               const std::string& contentType = "");
  std::string base_;
  void* curl_;
  double timeout_ = 10;
};

std::string FormEscape(const std::string& text);
std::string Md5(const std::string& text);

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server on a free loopback port with the test key; waits until it
  // listens. `descriptors` > 0 sets its soft and hard descriptor limit.
  void Start(const std::string& store, const std::vector<std::string>& extraArgs = {}, int descriptors = 0);
  void Kill9();
  // SIGSTOP / SIGCONT: a server that hangs mid-request.
  void Pause();
  void Resume();
  // Resident memory in KiB, from /proc.
  long ResidentKiB() const;
  // SIGTERM; returns the exit status.
  int Terminate();

  std::string Base() const { return base_; }
  std::uint16_t Port() const { return port_; }
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string base_;
  struct Output;
  std::shared_ptr<Output> output_;
};

// The store address for one test: a fresh SQLite file, or a fresh database in the
// throwaway PostgreSQL cluster of the CTest fixture.
std::string FreshStore(const std::string& tag);
bool UsingPostgres();

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in `dir`.
void MakeCertificate(const std::string& dir, std::string& certPath, std::string& keyPath);

std::string TempDir();

// A bare TCP connection that sends what it is told and says when the other side closed.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool Connected() const { return fd_ >= 0; }
  void Send(const std::string& bytes);
  // Whether the server closed the connection within `seconds` (data read meanwhile is dropped).
  bool ClosedWithin(double seconds);

 private:
  int fd_ = -1;
};

// Raises this process's soft descriptor limit to at least `n` (tests that open many connections).
void RaiseOwnDescriptorLimit(long n);

}  // namespace rr::test
