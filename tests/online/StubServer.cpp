/*
 * One background thread serves connections one at a time: it reads a request, ignores what it
 * asks, writes the stored answer and closes. Answer() replaces status, body and headers together
 * under the mutex, so a response never mixes two answers, and a change applies from the next
 * response built.
 */
#include "tests/online/StubServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace rr::test {
namespace {

// Port 0 lets the kernel pick a free port, which getsockname then reads back into `port`. The
// caller owns the returned socket.
int ListenLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Reads the request head and as much body as Content-Length announces.
void ReadRequest(int fd) {
  std::string in;
  char buf[4096];
  size_t need = std::string::npos;
  while (need == std::string::npos || in.size() < need) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
    size_t head = in.find("\r\n\r\n");
    if (need == std::string::npos && head != std::string::npos) {
      size_t length = 0;
      size_t at = in.find("Content-Length:");
      if (at == std::string::npos) at = in.find("content-length:");
      if (at != std::string::npos && at < head) length = std::strtoul(in.c_str() + at + 15, nullptr, 10);
      // With the blank line found at 80 and a length of 20, need is 80 + 4 + 20 = 104 bytes in
      // total.
      need = head + 4 + length;
    }
  }
}

}  // namespace

StubServer::StubServer() {
  fd_ = ListenLoopback(port_);
  thread_ = std::thread([this] { Loop(); });
}

StubServer::~StubServer() {
  // Loop() sees the flag within about 20 ms when idle. The join comes before close so the thread
  // never polls a closed descriptor.
  stop_ = true;
  thread_.join();
  close(fd_);
}

void StubServer::Answer(int status, std::string body, std::string headers) {
  std::lock_guard lock(mutex_);
  status_ = status;
  body_ = std::move(body);
  headers_ = std::move(headers);
}

std::string StubServer::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StubServer::Loop() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    // Closing with unread input can reset the connection and lose the answer, so the request is
    // drained first.
    ReadRequest(c);
    std::string out;
    {
      std::lock_guard lock(mutex_);
      out = "HTTP/1.1 " + std::to_string(status_) + " Canned\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(body_.size()) + "\r\nConnection: close\r\n" + headers_ + "\r\n" + body_;
    }
    // write may take only part of the data, so the rest is sent from where it stopped.
    for (size_t sent = 0; sent < out.size();) {
      ssize_t n = write(c, out.data() + sent, out.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(c);
  }
}

std::string ClosedBase() {
  int port = 0;
  // Binding briefly yields a port number that was just free.
  close(ListenLoopback(port));
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace rr::test
