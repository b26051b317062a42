#pragma once
// The HTTP(S) front of the score server: Boost.Beast on Asio, a few threads,
// keep-alive, per-address rate and connection limits, bounded request sizes and
// times, a buffered access log and a graceful stop on SIGTERM/SIGINT.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rr {

class ScoreService;
class WebFiles;

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8080;  // 0 picks a free port
  std::string tlsCert;        // both set: HTTPS only
  std::string tlsKey;
  std::size_t maxBody = 4096;   // bytes; larger bodies get 413
  std::size_t maxRunBody = 256 * 1024;  // the same for /v1/runs, whose body carries a run's inputs
  double rateLimit = 20;        // requests per second per address, 0 = no limit
  double rateBurst = 40;        // requests an address may send at once
  int threads = 0;              // 0: one per CPU this process may run on
  // A connection waiting for its next request (or sending one this slowly) is closed after this.
  std::chrono::milliseconds idleTimeout{15000};
  // A TLS connection that has not finished its handshake by then is closed.
  std::chrono::milliseconds handshakeTimeout{5000};
  int maxPerAddress = 64;  // open connections per client address, 0 = no limit
  const WebFiles* web = nullptr;  // set: the browser game's files at "/", next to the score paths
};

// Splits "HOST:PORT" or "[v6]:PORT"; false when it is not of that form.
bool ParseListen(const std::string& text, std::string& host, std::uint16_t& port);

class HttpServer {
 public:
  HttpServer(ScoreService& service, HttpServerOptions options);
  ~HttpServer();

  // Raises the descriptor limit, binds and starts accepting; returns the bound
  // port. Throws std::runtime_error.
  std::uint16_t Start();
  // Serves until SIGTERM/SIGINT or Stop(), then lets open requests finish.
  void Run();
  // Safe from any thread.
  void Stop();

  struct Impl;  // public only so the connection code in the .cpp can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rr
