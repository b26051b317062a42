#include "server/HttpServer.h"

#include <sched.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.h"
#include "server/ScoreService.h"

namespace rr {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

bool ParseListen(const std::string& text, std::string& host, std::uint16_t& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string h = text.substr(0, colon);
  if (h.front() == '[') {
    if (h.back() != ']' || h.size() < 3) return false;
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string::npos) {
    return false;
  }
  unsigned long p = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + static_cast<unsigned long>(c - '0');
    if (p > 65535) return false;
  }
  host = h;
  port = static_cast<std::uint16_t>(p);
  return true;
}

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr std::size_t kHeaderLimit = 8 * 1024;

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Token bucket per client address.
class RateLimiter {
 public:
  RateLimiter(double rate, double burst) : rate_(rate), burst_(std::max(1.0, burst)) {}

  bool Allow(const net::ip::address& address) {
    if (rate_ <= 0) return true;
    auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 100000) Prune(now);
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!fresh) {
      double elapsed = std::chrono::duration<double>(now - b.last).count();
      b.tokens = std::min(burst_, b.tokens + elapsed * rate_);
      b.last = now;
    }
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
  }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  struct Hash {
    std::size_t operator()(const net::ip::address& a) const {
      return a.is_v4() ? std::hash<unsigned>()(a.to_v4().to_uint())
                       : std::hash<std::string_view>()(std::string_view(
                             reinterpret_cast<const char*>(a.to_v6().to_bytes().data()), 16));
    }
  };
  // Forgets addresses whose bucket has refilled: they behave as new ones.
  void Prune(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      double elapsed = std::chrono::duration<double>(now - it->second.last).count();
      it = it->second.tokens + elapsed * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
    }
  }

  double rate_, burst_;
  std::mutex mutex_;
  std::unordered_map<net::ip::address, Bucket, Hash> buckets_;
};

// Keeps paths printable and short in the log.
std::string LogSafe(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 200)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

class SessionBase {
 public:
  virtual ~SessionBase() = default;
  virtual void Cancel() = 0;
};

}  // namespace

struct HttpServer::Impl {
  Impl(ScoreService& s, HttpServerOptions o)
      : service(s),
        options(std::move(o)),
        limiter(options.rateLimit, options.rateBurst),
        threads(options.threads > 0 ? options.threads : UsableCpus()),
        contexts(MakeContexts(threads)),
        ioc(*contexts[0]),
        acceptor(ioc),
        signals(ioc) {
    for (auto& c : contexts) guards.emplace_back(net::make_work_guard(*c));
  }

  // One single-threaded loop per thread: no locks in the loop and no strands,
  // which is what holds up under many keep-alive connections.
  static std::vector<std::unique_ptr<net::io_context>> MakeContexts(int n) {
    std::vector<std::unique_ptr<net::io_context>> v;
    for (int i = 0; i < n; ++i) v.push_back(std::make_unique<net::io_context>(1));
    return v;
  }

  ScoreService& service;
  HttpServerOptions options;
  RateLimiter limiter;
  int threads;
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::size_t nextContext = 0;
  net::io_context& ioc;  // accepts, handles signals and the stop
  tcp::acceptor acceptor;
  net::signal_set signals;
  std::optional<ssl::context> tls;
  std::atomic<bool> stopping{false};

  std::mutex sessionsMutex;
  std::list<std::weak_ptr<SessionBase>> sessions;

  std::list<std::weak_ptr<SessionBase>>::iterator Register(std::weak_ptr<SessionBase> s) {
    std::lock_guard lock(sessionsMutex);
    return sessions.insert(sessions.end(), std::move(s));
  }
  void Unregister(std::list<std::weak_ptr<SessionBase>>::iterator it) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(it);
  }

  void Accept();
  void BeginStop();
  void PollDrain();
  std::optional<net::steady_timer> drainTimer;
  Clock::time_point drainDeadline;
};

namespace {

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(HttpServer::Impl& server, Stream stream, net::ip::address peer)
      : server_(server), stream_(std::move(stream)), peer_(std::move(peer)) {}

  ~Session() override {
    if (registered_) server_.Unregister(self_);
  }

  void Start() {
    self_ = server_.Register(this->weak_from_this());
    registered_ = true;
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Handshake(); });
  }

  void Cancel() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (!self->busy_) beast::get_lowest_layer(self->stream_).socket().close();
    });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  void Handshake() {
    if constexpr (kTls) {
      beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec) return;  // failed handshakes are not requests: nothing to log
        self->Read();
      });
    } else {
      Read();
    }
  }

  void Read() {
    if (server_.stopping) return Close();
    parser_.emplace();
    parser_->body_limit(server_.options.maxBody);
    parser_->header_limit(kHeaderLimit);
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    started_ = Clock::now();
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::eof || ec == net::error::connection_reset || ec == net::error::bad_descriptor) {
      return Close();
    }
    if (ec == http::error::body_limit) {
      return Fail(http::status::payload_too_large, "request body too large", parser_->get());
    }
    if (ec == http::error::header_limit) {
      return Fail(http::status::request_header_fields_too_large, "request headers too large", parser_->get());
    }
    if (ec) return Fail(http::status::bad_request, "bad request", parser_->get());

    auto& req = parser_->get();
    busy_ = true;
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    keepAlive_ = req.keep_alive();

    Reply reply;
    if (path != "/healthz" && !server_.limiter.Allow(peer_)) {
      reply = {429, "too many requests, slow down\n", {}, nullptr};
    } else {
      auto token = req[beast::string_view("X-Player-Token")];
      reply = server_.service.Handle(std::string_view(req.method_string().data(), req.method_string().size()), path,
                                     req.body(), std::string_view(token.data(), token.size()));
    }
    Send(req.method_string(), path, reply, req.version());
  }

  template <class Body>
  void Fail(http::status status, const char* message, const http::request<Body>& req) {
    busy_ = true;
    keepAlive_ = false;
    std::string_view target(req.target().data(), req.target().size());
    Send(req.method_string(), target.substr(0, target.find('?')),
         Reply{static_cast<int>(status), std::string(message) + "\n", {}, nullptr}, req.version() ? req.version() : 11);
  }

  void Send(beast::string_view method, std::string_view path, Reply reply, unsigned version) {
    logLine_ = Str(std::string_view(method.data(), method.size()), ' ', LogSafe(path), ' ', reply.status);
    status_ = reply.status;
    auto& res = response_.emplace(static_cast<http::status>(reply.status), version);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    if (!reply.token.empty()) res.set("X-Player-Token", reply.token);
    if (reply.allow) res.set(http::field::allow, reply.allow);
    if (reply.status == 429) res.set(http::field::retry_after, "1");
    if (reply.status == 413 || reply.status == 400 || reply.status == 431) keepAlive_ = false;
    if (server_.stopping) keepAlive_ = false;
    res.keep_alive(keepAlive_);
    res.body() = std::move(reply.body);
    res.prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    http::async_write(stream_, *response_,
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
  }

  void OnWrite(beast::error_code ec) {
    busy_ = false;
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
    Log::Info(Str(logLine_, ' ', micros, "us", ec ? " (not delivered)" : ""));
    response_.reset();
    if (ec || !keepAlive_) return Close();
    Read();
  }

  void Close() {
    if constexpr (kTls) {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  HttpServer::Impl& server_;
  Stream stream_;
  net::ip::address peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::list<std::weak_ptr<SessionBase>>::iterator self_;
  bool registered_ = false;
  bool busy_ = false;
  bool keepAlive_ = true;
  int status_ = 0;
  Clock::time_point started_;
  std::string logLine_;
};

}  // namespace

void HttpServer::Impl::Accept() {
  auto& target = *contexts[nextContext++ % contexts.size()];
  acceptor.async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (stopping || ec == net::error::operation_aborted) return;
      Log::Warning(Str("accept: ", ec.message()));
      // Out of descriptors and the like: try again shortly instead of spinning.
      auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
      timer->async_wait([this, timer](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code peerError;
    auto peer = socket.remote_endpoint(peerError).address();
    socket.set_option(tcp::no_delay(true), peerError);
    if (tls) {
      std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
          *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls), peer)
          ->Start();
    } else {
      std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), peer)->Start();
    }
    Accept();
  });
}

void HttpServer::Impl::BeginStop() {
  if (stopping.exchange(true)) return;
  Log::Info("shutting down");
  beast::error_code ignored;
  acceptor.close(ignored);
  signals.cancel(ignored);
  std::vector<std::shared_ptr<SessionBase>> live;
  {
    std::lock_guard lock(sessionsMutex);
    for (auto& w : sessions) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) s->Cancel();
  drainDeadline = Clock::now() + std::chrono::seconds(5);
  drainTimer.emplace(ioc);
  PollDrain();
}

// Requests still running get a few seconds; then the loops stop regardless.
void HttpServer::Impl::PollDrain() {
  bool empty;
  {
    std::lock_guard lock(sessionsMutex);
    empty = sessions.empty();
  }
  if (empty || Clock::now() > drainDeadline) {
    if (!empty) {
      Log::Warning("stopping with requests still open");
      for (auto& c : contexts) c->stop();
    }
    for (auto& g : guards) g.reset();  // each loop ends once its work is done
    return;
  }
  drainTimer->expires_after(std::chrono::milliseconds(20));
  drainTimer->async_wait([this](beast::error_code) { PollDrain(); });
}

HttpServer::HttpServer(ScoreService& service, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {}

HttpServer::~HttpServer() = default;

std::uint16_t HttpServer::Start() {
  auto& o = impl_->options;
  if (!o.tlsCert.empty() || !o.tlsKey.empty()) {
    if (o.tlsCert.empty() || o.tlsKey.empty()) throw std::runtime_error("--tls-cert and --tls-key go together");
    impl_->tls.emplace(ssl::context::tls_server);
    auto& ctx = *impl_->tls;
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    beast::error_code ec;
    ctx.use_certificate_chain_file(o.tlsCert, ec);
    if (ec) throw std::runtime_error("cannot read certificate " + o.tlsCert + ": " + ec.message());
    ctx.use_private_key_file(o.tlsKey, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot read private key " + o.tlsKey + ": " + ec.message());
  }

  beast::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  auto results = resolver.resolve(o.host, std::to_string(o.port), tcp::resolver::passive, ec);
  if (ec || results.empty()) throw std::runtime_error("cannot resolve " + o.host + ": " + ec.message());
  tcp::endpoint endpoint = results.begin()->endpoint();
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + ec.message());
  std::uint16_t port = acceptor.local_endpoint().port();

  impl_->signals.add(SIGTERM);
  impl_->signals.add(SIGINT);
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->BeginStop();
  });
  impl_->Accept();
  std::string shownHost = endpoint.address().is_v6() ? "[" + o.host + "]" : o.host;
  Log::Info(Str("listening on ", impl_->tls ? "https" : "http", "://", shownHost, ":", port));
  return port;
}

void HttpServer::Run() {
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < impl_->contexts.size(); ++i) pool.emplace_back([this, i] { impl_->contexts[i]->run(); });
  impl_->ioc.run();
  for (auto& t : pool) t.join();
  Log::Info("stopped");
}

void HttpServer::Stop() {
  net::post(impl_->ioc, [this] { impl_->BeginStop(); });
}

}  // namespace rr
