/*
 * Starts the server binary as a child process, speaks HTTP and bare TCP to it, and prepares the
 * stores, certificates and descriptor limits that tests need. Start() forks the child with its
 * stderr on a pipe, and a reader thread collects that text in a shared Output until the server
 * announces its address. Base() then feeds a Client, and Port() a RawConnection. Each way of
 * ending the child reaps the process first and joins the reader afterwards, since the reader
 * finishes only once the write end of the pipe is closed.
 */
#include "tests/server/Harness.h"

#include <curl/curl.h>
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "server/Protocol.h"

namespace rr::test {

namespace {

// libcurl may deliver one body in several pieces, hence the append. Returning anything but the
// full byte count would make it abort the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Called once per header line. Lines without a colon, such as the status line and the blank last
// one, are skipped. "Retry-After: 5\r\n" is stored as "retry-after" with the value "5", the
// lower-case form Response::Header() looks up; a repeated header keeps its last value.
std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* out) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * n;
}

// The process id separates test processes running side by side, and the counter separates calls
// within one. Digits and underscores alone keep the result usable in an unquoted database name.
[[maybe_unused]] std::string RandomTag() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
}

}  // namespace

Client::Client(std::string base) : base_(std::move(base)), curl_(curl_easy_init()) {}
Client::~Client() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// A null `body` makes a GET, while an empty string still makes a POST. The status is set only when
// the whole transfer succeeds, so a timeout or refused connection leaves it at 0.
Response Client::Send(const std::string& path, const std::string* body, const std::string& token,
                      const std::string& contentType) {
  CURL* c = static_cast<CURL*>(curl_);
  // Clears the options of the previous request but keeps the open connection, so the next request
  // can reuse it.
  curl_easy_reset(c);
  Response r;
  std::string url = base_ + path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ * 1000));
  // A self-signed certificate such as MakeCertificate() writes would fail these checks.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_slist* headers = nullptr;
  if (!token.empty()) headers = curl_slist_append(headers, ("X-Player-Token: " + token).c_str());
  if (!contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  // A header name with nothing after the colon removes the header: libcurl then does not send
  // "Expect: 100-continue" and wait for an answer before a larger body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (body) {
    // libcurl keeps only the pointer, so the body must outlive the perform call. The explicit size
    // lets binary bodies contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  return r;
}

Response Client::Get(const std::string& path) { return Send(path, nullptr, ""); }
Response Client::Post(const std::string& path, const std::string& body, const std::string& token,
                      const std::string& contentType) {
  return Send(path, &body, token, contentType);
}

Response Client::AddScore(const std::string& name, const std::string& score, std::int64_t id, const std::string& token,
                          const std::string& hash) {
  // The hash covers the unescaped name and score followed by the key: "ann" and "0" hash
  // "ann0testkey-abcdefg". Escaping applies only to the form fields.
  std::string h = hash.empty() ? Md5(name + score + kKey) : hash;
  std::string body = "name=" + FormEscape(name) + "&score=" + FormEscape(score) + "&hash=" + h +
                     "&id=" + std::to_string(id) + "&ver=0";
  return Post("/zumbar/AddScore.php", body, token);
}

std::string Client::Scores() { return Post("/zumbar/GetScores.php", "ver=0").body; }

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and ";" becomes "%3B". The unsigned loop
// variable keeps bytes above 127 from giving a negative index into the digits.
std::string FormEscape(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::string Md5(const std::string& text) { return rr::Md5Hex(text); }

// `mutex` guards `text`, which the reader thread appends to while Start() and Log() look at it.
struct ServerProcess::Output {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  std::thread reader;
};

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Terminate();
}

// Call it only while no child is running, because it overwrites `pid_` and `output_`. It throws if
// the server exits early or has not announced itself after 15 seconds.
void ServerProcess::Start(const std::string& store, const std::vector<std::string>& extraArgs, int descriptors) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> args = {RR_SERVER_BIN, "--listen", "127.0.0.1:0", "--store", store, "--threads", "2"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    // Set in the child only, with the same key AddScore() hashes with.
    setenv("RUNGRUSH_KEY", kKey, 1);
    if (descriptors > 0) {
      // With the hard limit lowered too, an unprivileged server cannot raise its soft limit again.
      rlimit limit{static_cast<rlim_t>(descriptors), static_cast<rlim_t>(descriptors)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. Leaving at once closes the pipe, so the parent sees "<closed>"
    // and need not wait out the timeout.
    _exit(127);
  }
  // While the parent held this write end, the reader would never see end of file and joining it
  // would hang.
  close(fds[1]);
  output_ = std::make_shared<Output>();
  // Reads for the child's whole life, not just until startup, so that the server cannot block on a
  // full pipe. The thread holds its own reference to the Output.
  output_->reader = std::thread([out = output_, fd = fds[0]] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(out->mutex);
      out->text.append(buf, static_cast<std::size_t>(n));
      out->changed.notify_all();
    }
    close(fd);
    std::lock_guard lock(out->mutex);
    // Wakes Start() when the server dies before it listens.
    out->text += "\n<closed>";
    out->changed.notify_all();
  });

  std::unique_lock lock(output_->mutex);
  bool ready = output_->changed.wait_for(lock, std::chrono::seconds(15), [&] {
    return output_->text.find("listening on ") != std::string::npos || output_->text.find("<closed>") != std::string::npos;
  });
  auto at = output_->text.find("listening on ");
  if (!ready || at == std::string::npos) {
    std::string log = output_->text;
    lock.unlock();
    throw std::runtime_error("server did not start:\n" + log);
  }
  std::string rest = output_->text.substr(at + 13);
  base_ = rest.substr(0, rest.find('\n'));
  port_ = static_cast<std::uint16_t>(std::stoi(base_.substr(base_.rfind(':') + 1)));
}

void ServerProcess::Kill9() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Marks the child as gone, so later signals cannot reach an unrelated process that was given the
  // same id.
  pid_ = -1;
  if (output_->reader.joinable()) output_->reader.join();
}

void ServerProcess::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void ServerProcess::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

// Scans the status file word by word; the number follows "VmRSS:". Without a running child the
// file does not open and the result is -1.
long ServerProcess::ResidentKiB() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string word;
  while (in >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
  }
  return -1;
}

// Polls for about 10 seconds (1000 times 10 ms), then falls back to Kill9(). A child ended by a
// signal gives 128 plus its number, so SIGTERM (15) gives 143; -1 means there was no child or it
// had to be killed.
int ServerProcess::Terminate() {
  // A stopped process would leave SIGTERM pending until it is continued.
  Resume();
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (output_->reader.joinable()) output_->reader.join();
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Kill9();
  return -1;
}

std::string ServerProcess::Log() const {
  if (!output_) return {};
  std::lock_guard lock(output_->mutex);
  return output_->text;
}

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

void RawConnection::Send(const std::string& bytes) {
  // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
  // end the test process.
  if (fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool RawConnection::ClosedWithin(double seconds) {
  // A connection that was never made, or that Send() gave up, counts as closed too.
  if (fd_ < 0) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which alone decides when
    // to give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;  // closed (0) or reset (-1)
  }
}

void RaiseOwnDescriptorLimit(long n) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur != RLIM_INFINITY && static_cast<long>(limit.rlim_cur) < n) {
    // The hard limit caps the request: asking for 10000 under a hard limit of 4096 gives 4096. A
    // higher soft limit is never lowered.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(n));
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::string TempDir() {
  std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                        "/rr-server-test.XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` then holds the real directory name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

bool UsingPostgres() {
#ifdef RR_TEST_POSTGRES
  return true;
#else
  return false;
#endif
}

std::string FreshStore(const std::string& tag) {
  if (!UsingPostgres()) return "sqlite:" + TempDir() + "/" + tag + ".db";
#ifdef RR_PG_URL_FILE
  std::ifstream in(RR_PG_URL_FILE);
  std::string admin;
  if (!(in >> admin)) {
    throw std::runtime_error(std::string("no PostgreSQL test cluster: ") + RR_PG_URL_FILE +
                             " is missing (the server_pg_setup fixture failed or did not run)");
  }
  PGconn* c = PQconnectdb(admin.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string why = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot reach the test cluster: " + why);
  }
  std::string db = "t_" + RandomTag();
  PGresult* r = PQexec(c, ("CREATE DATABASE " + db).c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  // Copied before PQfinish(), which frees the connection that owns the message.
  std::string why = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("CREATE DATABASE failed: " + why);
  // Swaps the database name after the last slash: ".../postgres" becomes ".../t_" plus the tag.
  return admin.substr(0, admin.rfind('/') + 1) + db;
#else
  return tag;
#endif
}

void MakeCertificate(const std::string& dir, std::string& certPath, std::string& keyPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // Version numbers count from zero, so 2 means X.509 v3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting a minute in the past tolerates small clock differences; the certificate expires an
  // hour from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  // Signing comes after every field is set, because the signature covers them all.
  X509_sign(cert, key, EVP_sha256());
  certPath = dir + "/cert.pem";
  keyPath = dir + "/key.pem";
  FILE* f = std::fopen(certPath.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(keyPath.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace rr::test
