/*
 * Accepts HTTP or HTTPS connections, reads requests from them and sends back what the score
 * service or the static files answer. One loop accepts and deals the connections out in turn; from
 * then on a connection's work runs on its own single-threaded loop, from reading to writing and
 * back to reading. The loops share the session list, guarded by a mutex, and the stopping flag.
 * Start must come before Run, which blocks until a signal or Stop has drained the connections.
 */
#include "server/HttpServer.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.h"
#include "server/AccessLog.h"
#include "server/RateLimiter.h"
#include "server/ScoreService.h"
#include "server/WebFiles.h"

namespace rr {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Splits at the last colon: "[::1]:8080" gives host "::1" and port 8080, while "::1:8080" is
// refused because an IPv6 host needs its brackets. Port 0 passes. On failure host and port keep
// their old values.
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
    // Checked at each digit, so a long run of digits cannot overflow p.
    if (p > 65535) return false;
  }
  host = h;
  port = static_cast<std::uint16_t>(p);
  return true;
}

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr auto kTrimEvery = std::chrono::seconds(1);

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the CPUs this process may run on, which can be fewer than the machine
  // has. The fallback can report 0, hence the minimum of one in both cases.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The address's bytes: a key for limits per client that costs no formatting.
std::string AddressKey(const net::ip::address& a) {
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }
  auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return AddressKey(net::ip::make_address_v4(net::ip::v4_mapped, v6));
  auto b = v6.to_bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The usual soft limit of 1,024 descriptors is reached by a thousand idle clients;
// the hard limit is what the operator allows. Returns the limit now in force.
std::size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // With no hard limit there is no number to ask for, so 1,048,576 stands in.
  rlim_t want = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) {
    return static_cast<std::size_t>(limit.rlim_cur == RLIM_INFINITY ? want : limit.rlim_cur);
  }
  rlimit raised = limit;
  raised.rlim_cur = want;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return static_cast<std::size_t>(want);
  return static_cast<std::size_t>(limit.rlim_cur);
}

// Keeps paths printable and short in the log.
std::string LogSafe(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 200)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// "Application/Octet-Stream; x=y" -> "application/octet-stream".
std::string MediaType(std::string_view header) {
  std::string out(header.substr(0, header.find(';')));
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  const std::size_t start = out.find_first_not_of(" \t");
  out.erase(0, start == std::string::npos ? out.size() : start);
  // tolower is undefined for negative values, which a plain char above 0x7F can be; hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Exact matches only. These paths skip the rate limiter and go to the service even when static
// files are served.
bool Unlimited(std::string_view path) {
  return path == "/healthz" || path == "/livez" || path == "/readyz" || path == "/metrics";
}

// Hides the stream type, so plain and TLS sessions fit in one list. idleSince is atomic because
// the accepting loop reads it while the session's own loop writes it.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  // Closes the connection unless a request is being answered.
  virtual void Cancel() = 0;
  // Steady-clock nanoseconds since the connection began waiting for a request
  // (or its handshake); 0 while a request is being answered.
  std::atomic<std::int64_t> idleSince{0};
};

}  // namespace

// State shared by the loops and sessions. Members are initialized in the order they are declared,
// and that order matters: threads is needed by log and contexts, and contexts[0] must exist before
// ioc and the objects built on it.
struct HttpServer::Impl {
  Impl(ScoreService& s, HttpServerOptions o)
      : service(s),
        options(std::move(o)),
        limiter(options.rateLimit, options.rateBurst),
        threads(options.threads > 0 ? options.threads : UsableCpus()),
        log(threads),
        contexts(MakeContexts(threads)),
        ioc(*contexts[0]),
        acceptor(ioc),
        signals(ioc),
        trimTimer(ioc) {
    // A loop without connections has no work and its run() would return at once; the guard keeps
    // it going until PollDrain releases it.
    for (auto& c : contexts) guards.emplace_back(net::make_work_guard(*c));
  }

  // One single-threaded loop per thread: no locks in the loop and no strands,
  // which is what holds up under many keep-alive connections.
  static std::vector<std::unique_ptr<net::io_context>> MakeContexts(int n) {
    std::vector<std::unique_ptr<net::io_context>> v;
    for (int i = 0; i < n; ++i) v.push_back(std::make_unique<net::io_context>(1));
    return v;
  }

  struct Entry {
    // Weak, so being listed does not keep a finished session alive.
    std::weak_ptr<SessionBase> session;
    SessionBase* raw;  // valid while listed: a session unlists itself before it goes
    std::string address;
  };
  using EntryList = std::list<Entry>;

  // Members that connections refer to come first: they are destroyed last.
  ScoreService& service;
  HttpServerOptions options;
  RateLimiter limiter;
  int threads;
  AccessLog log;
  // Empty means plain HTTP. Start fills it before the first accept, which reads it to choose the
  // session type.
  std::optional<ssl::context> tls;
  std::mutex sessionsMutex;
  EntryList sessions;
  std::unordered_map<std::string, int> perAddress;
  std::size_t maxConnections = 1024;
  std::atomic<bool> stopping{false};

  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  // Touched by Start and then by handlers on ioc alone, so it needs no lock.
  std::size_t nextContext = 0;
  net::io_context& ioc;  // accepts, handles signals and the stop
  tcp::acceptor acceptor;
  net::signal_set signals;
  net::steady_timer trimTimer;
  std::int64_t connectionsAtTrim = 0;
  std::optional<net::steady_timer> drainTimer;
  Clock::time_point drainDeadline;

  // Lists a new connection; empty when its address already has its share.
  std::optional<EntryList::iterator> Register(std::weak_ptr<SessionBase> s, SessionBase* raw,
                                              const std::string& address) {
    std::lock_guard lock(sessionsMutex);
    int& count = perAddress[address];
    // A limit of zero or less turns the check off. With a limit of 2, the third connection from
    // one address is refused.
    if (options.maxPerAddress > 0 && count >= options.maxPerAddress) {
      if (count == 0) perAddress.erase(address);
      return std::nullopt;
    }
    ++count;
    service.metrics.openConnections.fetch_add(1, std::memory_order_relaxed);
    return sessions.insert(sessions.end(), Entry{std::move(s), raw, address});
  }
  void Unregister(EntryList::iterator it) {
    std::lock_guard lock(sessionsMutex);
    auto found = perAddress.find(it->address);
    // Dropping the entry at zero keeps the map from growing with every address ever seen.
    if (found != perAddress.end() && --found->second <= 0) perAddress.erase(found);
    sessions.erase(it);
    service.metrics.openConnections.fetch_sub(1, std::memory_order_relaxed);
  }

  // Near the descriptor limit, the connection idle longest makes room.
  void ShedIdle(std::size_t keep) {
    // Declared outside the locked block on purpose: if this turns out to be the last reference,
    // releasing it runs the session's destructor, which takes sessionsMutex again and would
    // deadlock inside the block.
    std::shared_ptr<SessionBase> oldest;
    {
      std::lock_guard lock(sessionsMutex);
      if (sessions.size() <= keep) return;
      std::int64_t best = 0;
      const Entry* pick = nullptr;
      for (const auto& e : sessions) {
        std::int64_t since = e.raw->idleSince.load(std::memory_order_relaxed);
        // Zero marks a session that is answering a request and is passed over. Among the others
        // the smallest time has waited longest.
        if (since && (!pick || since < best)) {
          best = since;
          pick = &e;
        }
      }
      if (pick) oldest = pick->session.lock();
    }
    if (!oldest) return;
    service.metrics.connectionsShed.fetch_add(1, std::memory_order_relaxed);
    // Asks for one close per call. The session's own loop carries it out later, and skips it if a
    // request has begun by then.
    oldest->Cancel();
  }

  void Accept();
  void Trim();
  void BeginStop();
  void PollDrain();
};

namespace {

// One connection. Pending operations hold a shared_ptr to it, so it lives as long as something is
// outstanding; when a handler returns without starting more work, the last reference goes, and the
// destructor unlists it and closes the socket.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(HttpServer::Impl& server, Stream stream, std::string address, int slot)
      : server_(server), stream_(std::move(stream)), address_(std::move(address)), slot_(slot) {}

  ~Session() override {
    // A session that was refused has no list entry, and its self_ must not be used.
    if (registered_) server_.Unregister(self_);
  }

  // False when the connection is not taken (its address is at its limit).
  bool Start() {
    // weak_from_this needs a shared_ptr owner, so this cannot move into the constructor.
    auto listed = server_.Register(this->weak_from_this(), this, address_);
    if (!listed) return false;
    self_ = *listed;
    registered_ = true;
    idleSince.store(NowNanos(), std::memory_order_relaxed);
    // Start runs on the accepting loop, but the stream belongs to the loop chosen for it. self_
    // and registered_ are set before the hop, so the other thread sees them.
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Handshake(); });
    return true;
  }

  void Cancel() override {
    // busy_ is a plain bool owned by the session's loop, so the test is posted there. Closing the
    // socket makes the pending read fail, and OnRead then ends the session.
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (!self->busy_) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().close(ignored);
      }
    });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  void Handshake() {
    if constexpr (kTls) {
      beast::get_lowest_layer(stream_).expires_after(server_.options.handshakeTimeout);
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
    idleSince.store(NowNanos(), std::memory_order_relaxed);
    // A parser handles a single message, so each request gets a new one. buffer_ is kept, because
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(server_.options.maxBody);
    parser_->header_limit(kHeaderLimit);
    // One deadline for header and body together: OnHeader does not renew it. Until the body is
    // complete the session also still counts as idle and may be shed.
    beast::get_lowest_layer(stream_).expires_after(server_.options.idleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  // A run's inputs may be larger than any other body: the limit follows the path.
  void OnHeader(beast::error_code ec) {
    if (ec) return OnRead(ec);
    std::string_view target(parser_->get().target().data(), parser_->get().target().size());
    if (target.substr(0, target.find('?')) == "/v1/runs") parser_->body_limit(server_.options.maxRunBody);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    // Taken once the request has been read, so the logged time covers handling and writing but not
    // a slow upload.
    started_ = Clock::now();
    // The client has left, the deadline has passed or Cancel closed the socket. Nobody is waiting
    // for an answer, so nothing is sent, logged or counted.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::eof || ec == net::error::connection_reset || ec == net::error::bad_descriptor) {
      return Close();
    }
    idleSince.store(0, std::memory_order_relaxed);
    // From here to OnWrite, Cancel leaves the connection alone and no further read is started.
    busy_ = true;
    auto& req = parser_->get();
    std::string_view target(req.target().data(), req.target().size());
    method_.assign(req.method_string().data(), req.method_string().size());
    path_ = LogSafe(target.substr(0, target.find('?')));
    // The version may still be zero when parsing failed early; 11 stands for HTTP/1.1.
    version_ = req.version() ? req.version() : 11;
    if (ec == http::error::body_limit) return Fail(http::status::payload_too_large, "request body too large");
    if (ec == http::error::header_limit) {
      return Fail(http::status::request_header_fields_too_large, "request headers too large");
    }
    if (ec) return Fail(http::status::bad_request, "bad request");

    keepAlive_ = req.keep_alive();
    std::string_view path = target.substr(0, target.find('?'));
    if (!Unlimited(path) && !server_.limiter.Allow(address_)) {
      // The last value asks the client to wait one second. The connection stays open if the client
      // wanted that, since 429 is not among the statuses that close it.
      return Send({429, "too many requests, slow down\n", {}, nullptr, 1});
    }
    // The game's own paths (/zumbar/, /v1/) go to the service; the rest are the page's files.
    const bool api = path.rfind("/zumbar/", 0) == 0 || path.rfind("/v1/", 0) == 0;
    if (server_.options.web && !api && !Unlimited(path)) {
      auto encoding = req[http::field::accept_encoding];
      WebFiles::Answer file =
          server_.options.web->Serve(method_, path, std::string_view(encoding.data(), encoding.size()));
      return Send(std::move(file.reply), file.contentType, file.headers);
    }
    auto token = req[beast::string_view("X-Player-Token")];
    auto type = req[http::field::content_type];
    // "/v1/runs?a=1" is split into path "/v1/runs" and query "a=1"; without a question mark the
    // query is empty.
    const std::size_t mark = target.find('?');
    Request request{method_,
                    std::string(path),
                    std::move(req.body()),
                    std::string(token.data(), token.size()),
                    address_,
                    std::string(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1)),
                    MediaType(std::string_view(type.data(), type.size()))};
    server_.service.Handle(std::move(request), [self = this->shared_from_this()](Reply reply) {
      // Back onto this connection's own loop: store threads answer from elsewhere.
      net::dispatch(self->stream_.get_executor(),
                    [self, reply = std::move(reply)]() mutable { self->Send(std::move(reply)); });
    });
  }

  void Fail(http::status status, const char* message) {
    // After a failed parse there is no telling where the next request begins, so the connection
    // cannot be reused.
    keepAlive_ = false;
    Send(Reply{static_cast<int>(status), std::string(message) + "\n", {}, nullptr, 0});
  }

  void Send(Reply reply, const std::string& contentType = {},
            const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    status_ = reply.status;
    // Kept in a member because async_write refers to the response until OnWrite runs.
    auto& res = response_.emplace(static_cast<http::status>(reply.status), version_);
    if (!contentType.empty()) {
      res.set(http::field::content_type, contentType);
    } else {
      res.set(http::field::content_type,
              path_ == "/metrics" ? "text/plain; version=0.0.4; charset=utf-8" : "text/plain; charset=utf-8");
    }
    for (const auto& [name, value] : headers) res.set(name, value);
    if (!reply.token.empty()) res.set("X-Player-Token", reply.token);
    if (reply.allow) res.set(http::field::allow, reply.allow);
    if (reply.retryAfter > 0) res.set(http::field::retry_after, std::to_string(reply.retryAfter));
    // A negative number leaves the header out; 0 is sent.
    if (reply.simulation >= 0) res.set("X-Simulation-Version", std::to_string(reply.simulation));
    if (reply.status == 413 || reply.status == 400 || reply.status == 431) keepAlive_ = false;
    // A stop that begins while a request is being handled lets its answer go out, then ends the
    // connection.
    if (server_.stopping) keepAlive_ = false;
    res.keep_alive(keepAlive_);
    res.body() = std::move(reply.body);
    // Derives the length header from the body, so it must follow the line that sets it.
    res.prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(server_.options.idleTimeout);
    http::async_write(stream_, *response_,
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
  }

  void OnWrite(beast::error_code ec) {
    busy_ = false;
    auto elapsed = Clock::now() - started_;
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    server_.log.Line(slot_, method_, path_, status_, micros, !ec);
    server_.service.metrics.Request(path_, status_, std::chrono::duration<double>(elapsed).count());
    // Frees the body now, so a connection waiting for its next request does not hold on to the
    // last answer.
    response_.reset();
    if (ec || !keepAlive_) return Close();
    Read();
  }

  void Close() {
    // A closing session counts as idle again, so it can be shed while the TLS goodbye is pending.
    idleSince.store(NowNanos(), std::memory_order_relaxed);
    if constexpr (kTls) {
      // A client that never answers the TLS shutdown would otherwise keep the session and its
      // descriptor.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    } else {
      beast::error_code ignored;
      // Ends the sending side; the socket itself closes when the last reference to the session
      // goes.
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  HttpServer::Impl& server_;
  Stream stream_;
  std::string address_;
  int slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  HttpServer::Impl::EntryList::iterator self_;
  bool registered_ = false;
  bool busy_ = false;
  bool keepAlive_ = true;
  int status_ = 0;
  unsigned version_ = 11;
  std::string method_, path_;
  Clock::time_point started_;
};

}  // namespace

void HttpServer::Impl::Accept() {
  // Deals connections out in turn: with four loops the slots run 0, 1, 2, 3, 0. The slot is also
  // the log slot, so each log buffer is filled by one thread.
  std::size_t slot = nextContext++ % contexts.size();
  auto& target = *contexts[slot];
  // The new socket belongs to the target loop, while this handler runs on the acceptor's loop,
  // ioc.
  acceptor.async_accept(target, [this, slot](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (stopping || ec == net::error::operation_aborted) return;
      // Covers both the process's own limit and the system-wide one, ENFILE. Closing an idle
      // connection frees a descriptor, so the retry comes after 5 ms instead of 50.
      bool outOfDescriptors = ec == net::error::no_descriptors || ec.value() == ENFILE;
      if (outOfDescriptors) {
        ShedIdle(0);
      } else {
        Log::Warning(Str("accept: ", ec.message()));
      }
      // Try again shortly instead of spinning.
      auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(outOfDescriptors ? 5 : 50));
      // The handler holds the timer's shared_ptr; without it the timer would be destroyed here and
      // its wait cancelled.
      timer->async_wait([this, timer](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code peerError;
    std::string address = AddressKey(socket.remote_endpoint(peerError).address());
    socket.set_option(tcp::no_delay(true), peerError);
    bool taken;
    if (tls) {
      taken = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                  *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls),
                  std::move(address), static_cast<int>(slot))
                  ->Start();
    } else {
      taken = std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)),
                                                           std::move(address), static_cast<int>(slot))
                  ->Start();
    }
    if (!taken) service.metrics.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
    // Runs after the new session is listed, so the count includes it: at maxConnections + 1 one
    // idle session is closed.
    ShedIdle(maxConnections);
    Accept();
  });
}

// Memory of closed connections (TLS buffers above all) goes back to the system
// instead of staying with the allocator.
void HttpServer::Impl::Trim() {
  trimTimer.expires_after(kTrimEvery);
  trimTimer.async_wait([this](beast::error_code ec) {
    if (ec || stopping) return;
    std::int64_t open = service.metrics.openConnections.load(std::memory_order_relaxed);
    // Trimming walks the heap, so it is done only when fewer connections are open than a second
    // ago: 100 then 80 trims, 80 then 90 does not.
    if (open < connectionsAtTrim) malloc_trim(0);
    connectionsAtTrim = open;
    Trim();
  });
}

void HttpServer::Impl::BeginStop() {
  // Signals and Stop both lead here, on ioc; the exchange lets the first call alone proceed.
  if (stopping.exchange(true)) return;
  Log::Info("shutting down");
  beast::error_code ignored;
  acceptor.close(ignored);
  signals.cancel(ignored);
  trimTimer.cancel();
  // Collected under the lock but cancelled and released after it, because a session's destructor
  // takes the same mutex.
  std::vector<std::shared_ptr<SessionBase>> live;
  {
    std::lock_guard lock(sessionsMutex);
    for (auto& e : sessions) {
      if (auto s = e.session.lock()) live.push_back(std::move(s));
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
      // stop() makes run() return even with operations pending, which releasing the guards alone
      // would not do.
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

// Defined here, where Impl is a complete type, as unique_ptr needs to delete it.
HttpServer::~HttpServer() = default;

// Sets up TLS, binds the port and queues the first accept, but no handler runs before Run. Setup
// errors are thrown as std::runtime_error with a message naming the host or file concerned.
std::uint16_t HttpServer::Start() {
  auto& o = impl_->options;
  if (!o.tlsCert.empty() || !o.tlsKey.empty()) {
    if (o.tlsCert.empty() || o.tlsKey.empty()) throw std::runtime_error("--tls-cert and --tls-key go together");
    impl_->tls.emplace(ssl::context::tls_server);
    auto& ctx = *impl_->tls;
    // Leaves TLS 1.2 and later.
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    beast::error_code ec;
    ctx.use_certificate_chain_file(o.tlsCert, ec);
    if (ec) throw std::runtime_error("cannot read certificate " + o.tlsCert + ": " + ec.message());
    ctx.use_private_key_file(o.tlsKey, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot read private key " + o.tlsKey + ": " + ec.message());
    // Idle connections hand their read and write buffers back.
    SSL_CTX_set_mode(ctx.native_handle(), SSL_MODE_RELEASE_BUFFERS);
  }

  beast::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  auto results = resolver.resolve(o.host, std::to_string(o.port), tcp::resolver::passive, ec);
  if (ec || results.empty()) throw std::runtime_error("cannot resolve " + o.host + ": " + ec.message());
  tcp::endpoint endpoint = results.begin()->endpoint();
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while connections of the previous run linger in TIME_WAIT. The
  // first step to fail skips the rest, and its error is the one reported.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + ec.message());
  // Asked of the socket, since with port 0 the system chooses the number.
  std::uint16_t port = acceptor.local_endpoint().port();

  impl_->signals.add(SIGTERM);
  impl_->signals.add(SIGINT);
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->BeginStop();
  });
  std::size_t descriptors = RaiseDescriptorLimit();
  // Room for the store, the log and the loops; the rest is for clients.
  std::size_t reserve = std::clamp<std::size_t>(descriptors / 8, 32, 256);
  // With 1,024 descriptors the reserve is 128 and 896 remain; with 65,536 it is capped at 256. The
  // comparison keeps the unsigned subtraction from wrapping when there are very few, and then 16
  // is used.
  impl_->maxConnections = descriptors > reserve + 16 ? descriptors - reserve : 16;
  impl_->Accept();
  impl_->Trim();
  std::string shownHost = endpoint.address().is_v6() ? "[" + o.host + "]" : o.host;
  Log::Info(Str("listening on ", impl_->tls ? "https" : "http", "://", shownHost, ":", port));
  return port;
}

void HttpServer::Run() {
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread runs loop 0 itself.
  for (std::size_t i = 1; i < impl_->contexts.size(); ++i) pool.emplace_back([this, i] { impl_->contexts[i]->run(); });
  impl_->ioc.run();
  for (auto& t : pool) t.join();
  // The loops have ended, so no more lines can arrive and the last batch is complete.
  impl_->log.Stop();
  Log::Info("stopped");
}

void HttpServer::Stop() {
  // Posted so that BeginStop runs on ioc, whose timers and acceptor it touches. The call returns
  // before the server has stopped; Run's return marks the end.
  net::post(impl_->ioc, [this] { impl_->BeginStop(); });
}

}  // namespace rr
