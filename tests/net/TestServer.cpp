/*
 * Provides two small loopback servers with canned answers, one plain and one TLS. The plain one
 * accepts on one thread and serves each connection on a worker, where the request path picks the
 * answer; the TLS one makes its own certificate and handles connections one after another on a
 * single thread. Both let the kernel choose the port and wake from poll every 20 ms to look at the
 * stop flag. Their destructors set that flag and join the threads before closing the listening
 * socket. A connection carries one request and is then closed.
 */
#include "tests/net/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <strings.h>

namespace rr::test {
namespace {

int BindLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port, so parallel test runs don't collide; PortOf reads back
  // the choice.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  return fd;
}

int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // A client may hang up early, for instance when it hits its size cap. MSG_NOSIGNAL turns that
    // into an error return instead of a SIGPIPE that would end the process, and the rest is
    // dropped quietly.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Each extra header must bring its own line ending, because the blank line that closes the head
// follows directly. The reason phrase is a fixed X whatever the status.
std::string Answer(int status, const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

}  // namespace

TestServer::TestServer() {
  listenFd_ = BindLoopback();
  port_ = PortOf(listenFd_);
  ::listen(listenFd_, 16);
  // Started last, since the loop uses the listening socket at once. Clients can connect as soon as
  // the constructor returns; the kernel queues them.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between a /slow worker's
    // check of stop_ and its sleep, which would leave it waiting out its full ten seconds.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // The accept thread is the one that adds workers, so it must end before the list is walked.
  acceptThread_.join();
  for (auto& w : workers_) w.join();
  ::close(listenFd_);
}

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A thread per connection keeps a held /slow from blocking other requests. Finished threads
    // stay in the list until the destructor joins them.
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestServer::Serve(int fd) {
  std::string in;
  char buf[4096];
  size_t headEnd = std::string::npos;
  // Reads until the blank line that ends the head, giving up at 64 KiB. One recv can also bring in
  // the start of the body, which is split off below.
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos && in.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  if (headEnd == std::string::npos) {
    ::close(fd);
    return;
  }
  const std::string head = in.substr(0, headEnd);
  std::string body = in.substr(headEnd + 4);
  size_t length = 0;
  for (size_t pos = 0; pos < head.size();) {
    size_t end = head.find("\r\n", pos);
    // The last header line has no line break, as the head was cut just before it. Then pos moves
    // past the end and the loop stops.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    // 15 is the length of "content-length:". strtoul skips the space after it, and without this
    // header length stays 0, so no body is awaited.
    if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
      length = std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    pos = end + 2;
  }
  while (body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }

  const std::string requestLine = head.substr(0, head.find("\r\n"));
  const size_t sp1 = requestLine.find(' ');
  // Takes what lies between the first and last space: in "GET /ok HTTP/1.1" these are at 3 and 7,
  // so three characters from 4 give "/ok".
  const std::string target = requestLine.substr(sp1 + 1, requestLine.rfind(' ') - sp1 - 1);
  // Call only once the prefix has matched; "/big/4097" gives 4097, and a path without digits gives
  // 0.
  auto numberAfter = [&](const std::string& prefix) { return std::strtoul(target.c_str() + prefix.size(), nullptr, 10); };

  if (target == "/ok") {
    SendAll(fd, Answer(200, "hello", "X-Player-Token: tok-123\r\nContent-Type: text/plain\r\n"));
  } else if (target.starts_with("/status/")) {
    SendAll(fd, Answer(static_cast<int>(numberAfter("/status/")), "oops"));
  } else if (target == "/slow") {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(10), [this] { return stop_.load(); });
    // Released before sending, so a slow client can't keep the mutex from other workers or the
    // destructor.
    lock.unlock();
    SendAll(fd, Answer(200, "late"));
  } else if (target.starts_with("/big/")) {
    SendAll(fd, Answer(200, std::string(numberAfter("/big/"), 'x')));
  } else if (target.starts_with("/chunked/")) {
    size_t n = numberAfter("/chunked/");
    SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (size_t sent = 0; sent < n;) {
      size_t part = std::min<size_t>(1000, n - sent);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part);
      SendAll(fd, size + std::string(part, 'y') + "\r\n");
      sent += part;
    }
    // A chunk of size zero marks the end of the body; without it the client would see a truncated
    // answer.
    SendAll(fd, "0\r\n\r\n");
  } else if (target == "/echo") {
    SendAll(fd, Answer(200, head + "\r\n\r\n" + body));
  } else {
    SendAll(fd, Answer(404, "no route"));
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

int ClosedPort() {
  int fd = BindLoopback();
  int port = PortOf(fd);
  ::close(fd);  // bound but never listening: connections are refused
  return port;
}

}  // namespace rr::test

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/time.h>

#include <csignal>

namespace rr::test {

TlsServer::TlsServer(const std::string& san) {
  // OpenSSL writes with write(2); a client that hangs up mid-handshake must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("rr test"), -1, -1, 0);
  // Issuer and subject are the same, which makes the certificate self-signed. CA:TRUE below lets
  // it act as its own trust root.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, san.c_str()},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is ours to free.
    X509_EXTENSION_free(ext);
  }
  // The signature covers all the fields and extensions, so signing comes after them.
  X509_sign(cert, key, EVP_sha256());

  char path[] = "/tmp/rr-tls-XXXXXX";
  // mkstemp writes the final name into path, so it has to be a writable array and is copied only
  // afterwards.
  int fd = ::mkstemp(path);
  certFile_ = path;
  FILE* f = ::fdopen(fd, "w");
  PEM_write_X509(f, cert);
  // Flushes the PEM text and closes the descriptor too, so the file is complete before a client
  // loads it.
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  ctx_ = ctx;
  // The context keeps its own references to certificate and key, so ours can go.
  X509_free(cert);
  EVP_PKEY_free(key);

  listenFd_ = BindLoopback();
  port_ = PortOf(listenFd_);
  ::listen(listenFd_, 16);
  thread_ = std::thread([this] { Loop(); });
}

TlsServer::~TlsServer() {
  stop_ = true;
  // The loop uses both the socket and the context, so neither may be released before it has ended.
  thread_.join();
  ::close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  ::unlink(certFile_.c_str());
}

std::string TlsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TlsServer::Loop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // One stalled client would block this single thread, and the destructor with it, so each read
    // gives up after two seconds.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate ends the handshake here; the loop just moves on to the
    // next connection.
    if (SSL_accept(ssl) == 1) {
      std::string in;
      char buf[4096];
      // The request is read only to its blank line and its path is ignored: every request gets the
      // same answer.
      while (in.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      const std::string answer = Answer(200, "secure");
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
    }
    // OpenSSL's error queue belongs to the thread, so leftovers from a failed handshake could be
    // mistaken for errors of the next connection.
    ERR_clear_error();
    // SSL_set_fd leaves the descriptor in our hands, so freeing the session doesn't close it.
    SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace rr::test
