#pragma once
// Asynchronous HTTP(S) requests driven by HttpClient::Poll() once per frame on
// the main thread. Nothing here blocks, throws or calls back: a caller holds the
// request and looks at `done`.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rr {

// Name/value pairs, sent in the given order.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
  long connectTimeoutMs = 5000;        // until the connection (and TLS) is up
  long totalTimeoutMs = 15000;         // whole transfer, connect included
  size_t maxResponseBytes = 1 << 20;   // answer body cap; larger answers are aborted
  std::string caFile;                  // trust these CA certificates (PEM) instead of the system store
};

class HttpRequest {
 public:
  bool done = false;    // set by Poll() when the transfer has ended, either way
  bool failed = false;  // did not complete, or status >= 400
  long status = 0;      // HTTP status, 0 when no answer arrived
  std::string body;     // the answer, only when not failed
  std::string error;    // short reason when failed: "refused", "timeout", "too large", "HTTP 500", ...

  // Value of an answer header, case-insensitive name; empty when absent.
  std::string ResponseHeader(std::string_view name) const;
  bool HasResponseHeader(std::string_view name) const;

 private:
  friend class HttpClient;
  HttpHeaders responseHeaders_;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  // Pending transfers are abandoned; their requests end failed with "cancelled".
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::shared_ptr<HttpRequest> Get(std::string_view url, const HttpHeaders& headers = {});
  // Form POST (application/x-www-form-urlencoded).
  std::shared_ptr<HttpRequest> Post(std::string_view url, const HttpFields& fields, const HttpHeaders& headers = {});
  // POST of bytes as they are, e.g. "application/octet-stream".
  std::shared_ptr<HttpRequest> PostBytes(std::string_view url, std::string_view contentType, const std::string& body,
                                         const HttpHeaders& headers = {});

  // Advances every transfer without waiting and finishes those that ended.
  void Poll();

  // Stops a pending transfer; the request ends failed with "cancelled".
  void Cancel(const std::shared_ptr<HttpRequest>& request);

  size_t Pending() const;
  const HttpOptions& Options() const { return options_; }

 private:
  friend struct WebFetchCallbacks;  // the browser backend's fetch callbacks
  struct Transfer;
  // The transport's: libcurl in Http.cpp, the browser's fetch in engine/platform/web.
  std::shared_ptr<HttpRequest> Start(std::string_view method, std::string_view url, const HttpHeaders& headers,
                                     const std::string* postBody);
  void Finish(Transfer& t, int curlCode);
  void Drop(size_t index);
  const std::shared_ptr<HttpRequest>& RequestAt(size_t index) const;
  // Every transport's (HttpText.cpp).
  void CancelAll();
  static std::shared_ptr<HttpRequest> FailedAtOnce(std::string_view method, std::string_view url, std::string reason);
  // Marks the request done and logs how it ended.
  static void Ended(HttpRequest& r, std::string_view method, std::string_view path);

  HttpOptions options_;
  void* multi_ = nullptr;  // CURLM*, kept out of this header
  std::vector<std::unique_ptr<Transfer>> transfers_;
};

// "a=1&b=x%20y": fields percent-encoded (RFC 3986 unreserved characters kept), in order.
std::string FormEncode(const HttpFields& fields);

}  // namespace rr
