/*
 * Runs HTTP requests on one curl multi handle without blocking the caller. Start checks the URL
 * and headers, sets up a Transfer and returns a shared HttpRequest; the transfer advances only
 * while Poll is called. Curl then hands the answer to OnBody and OnHeader, which gather it in the
 * Transfer under a size cap. Once curl reports a transfer done, Poll has Finish move the outcome
 * into the request and Drop free the curl side.
 */
#include "engine/net/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/net/HttpText.h"

namespace rr {
namespace {

using http::LogPath;
using http::Trim;
using http::ValidHeader;
using http::ValidUrl;

// curl's global setup must come before its handles; call_once keeps it to one run however many
// clients are built.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Reason(CURLcode code, bool tooLarge) {
  // When a callback aborts over the cap, curl reports only a write error, so the flag is looked at
  // first to name the real cause.
  if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) return "too large";
  switch (code) {
    case CURLE_COULDNT_CONNECT: return "refused";
    case CURLE_OPERATION_TIMEDOUT: return "timeout";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "unknown host";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificate";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return "tls";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "bad url";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return "connection lost";
    case CURLE_WEIRD_SERVER_REPLY: return "bad answer";
    default: return curl_easy_strerror(code);
  }
}

}  // namespace

// Curl holds this object's address as callback data, so it lives behind a unique_ptr and stays put
// when transfers_ changes.
struct HttpClient::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::shared_ptr<HttpRequest> request;
  std::string body;
  HttpHeaders responseHeaders;
  size_t cap = 0;
  size_t headerBytes = 0;
  bool tooLarge = false;
  std::string method;
  std::string path;

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // body never passes cap, so the subtraction can't wrap. Needed beside
    // CURLOPT_MAXFILESIZE_LARGE, as an answer need not announce its length.
    if (n > t->cap - t->body.size()) {
      t->tooLarge = true;
      return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Not reset at a new status line, so the cap covers the headers of all answers in the transfer
    // together. The body is counted separately.
    t->headerBytes += n;
    if (t->headerBytes > t->cap) {
      t->tooLarge = true;
      return 0;
    }
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      t->responseHeaders.clear();  // a new answer (after "100 Continue")
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // An indented line continues the header before it and is joined on with one space; with no
      // header yet it is dropped.
      if (!t->responseHeaders.empty()) {
        t->responseHeaders.back().second += ' ';
        t->responseHeaders.back().second += Trim(line);
      }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      t->responseHeaders.emplace_back(std::string(Trim(line.substr(0, colon))),
                                      std::string(Trim(line.substr(colon + 1))));
    }
    return n;
  }
};

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) Log::Error("http: could not start the client");
}

HttpClient::~HttpClient() {
  // Comes first because easy handles should be off the multi handle before it is cleaned up.
  CancelAll();
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::shared_ptr<HttpRequest> HttpClient::Start(std::string_view method, std::string_view url,
                                               const HttpHeaders& headers, const std::string* postBody) {
  if (!multi_) return FailedAtOnce(method, url, "no client");
  if (!ValidUrl(url)) return FailedAtOnce(method, url, "bad url");
  for (const auto& [name, value] : headers) {
    if (!ValidHeader(name, value)) return FailedAtOnce(method, url, "bad header");
  }

  auto t = std::make_unique<Transfer>();
  t->easy = curl_easy_init();
  if (!t->easy) return FailedAtOnce(method, url, "no client");
  t->request = std::make_shared<HttpRequest>();
  t->cap = options_.maxResponseBytes;
  t->method = std::string(method);
  t->path = std::string(LogPath(url));

  for (const auto& [name, value] : headers) {
    // curl drops a header written "Name:"; "Name;" sends it with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  // Small forms need no "100 Continue" round trip.
  t->headers = curl_slist_append(t->headers, "Expect:");

  CURL* e = t->easy;
  // A string_view need not end in a zero byte, as curl's string options require. Curl copies the
  // text, so a local will do.
  const std::string urlText(url);
  curl_easy_setopt(e, CURLOPT_URL, urlText.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxResponseBytes));
  curl_easy_setopt(e, CURLOPT_USERAGENT, "RungRush");
  // Curl keeps only the pointer, so the list must live as long as the easy handle.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  if (postBody) {
    // Set before the body is copied: curl then takes exactly this many bytes and doesn't stop at a
    // zero byte.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, postBody->c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }

  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    // t was never queued, so Drop won't see it and its curl objects are freed here.
    curl_slist_free_all(t->headers);
    curl_easy_cleanup(e);
    return FailedAtOnce(method, url, "no client");
  }
  // Taken before the move leaves t empty.
  auto request = t->request;
  transfers_.push_back(std::move(t));
  return request;
}

void HttpClient::Poll() {
  if (!multi_ || transfers_.empty()) return;
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  curl_multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode code = msg->data.result;  // msg dies with the handle: copy first
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto& t) { return t->easy == easy; });
    if (it == transfers_.end()) continue;
    // Finish reads from the easy handle, so it must run before Drop frees it. `it` is used again
    // afterwards, so nothing Finish calls may change transfers_.
    Finish(**it, code);
    Drop(static_cast<size_t>(it - transfers_.begin()));
  }
}

void HttpClient::Finish(Transfer& t, int curlCode) {
  HttpRequest& r = *t.request;
  auto code = static_cast<CURLcode>(curlCode);
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  r.status = status;
  // Status and headers are handed over on failure too; the body only on success.
  r.responseHeaders_ = std::move(t.responseHeaders);
  // Curl's result goes before the status: a 200 cut off halfway is still a failure.
  if (code != CURLE_OK) {
    r.failed = true;
    r.error = Reason(code, t.tooLarge);
  } else if (status >= 400) {
    r.failed = true;
    r.error = Str("HTTP ", status);
  } else if (status == 0) {
    r.failed = true;
    r.error = "bad answer";
  } else {
    // Statuses from 1 to 399 get here, redirects included, since curl follows none unless told to.
    r.body = std::move(t.body);
  }
  Ended(r, t.method, t.path);
}

void HttpClient::Drop(size_t index) {
  Transfer& t = *transfers_[index];
  // Off the multi handle first, then the easy handle, then the header list it points to. The erase
  // comes last, as it destroys the Transfer behind t.
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
  curl_easy_cleanup(t.easy);
  curl_slist_free_all(t.headers);
  transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The reference points into the Transfer, so it is good only until that transfer is dropped. The
// index must be in range.
const std::shared_ptr<HttpRequest>& HttpClient::RequestAt(size_t index) const { return transfers_[index]->request; }

}  // namespace rr
