/*
 * Holds the HTTP code that needs no transport: text checks, header lookup, request set-up and
 * cancellation. Get, Post and PostBytes all reduce to one Start call, where a null body pointer
 * means there is no body. Pending transfers live in transfers_, and cancelling marks the shared
 * request before its entry is dropped, so a caller holding the request sees how it ended.
 */
#include "engine/net/HttpText.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/Http.h"

namespace rr {
namespace http {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a has. Only
  // ASCII letters fold, whatever the locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool ValidHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // stop before it. An empty value passes.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool ValidUrl(std::string_view url) {
  if (url.empty()) return false;
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and be
  // rejected as control characters.
  return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string_view LogPath(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (start == std::string_view::npos) return "/";
  std::string_view path = url.substr(start);
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace http

std::string HttpRequest::ResponseHeader(std::string_view name) const {
  for (const auto& [key, value] : responseHeaders_) {
    // With repeated names the first one wins. An empty value looks the same as an absent header
    // here; HasResponseHeader tells them apart.
    if (http::EqualsNoCase(key, name)) return value;
  }
  return {};
}

bool HttpRequest::HasResponseHeader(std::string_view name) const {
  return std::any_of(responseHeaders_.begin(), responseHeaders_.end(),
                     [&](const auto& h) { return http::EqualsNoCase(h.first, name); });
}

namespace {

void EndCancelled(HttpRequest& r) {
  r.done = true;
  r.failed = true;
  r.error = "cancelled";
}

}  // namespace

std::shared_ptr<HttpRequest> HttpClient::Get(std::string_view url, const HttpHeaders& headers) {
  return Start("GET", url, headers, nullptr);
}

std::shared_ptr<HttpRequest> HttpClient::Post(std::string_view url, const HttpFields& fields,
                                              const HttpHeaders& headers) {
  const std::string body = FormEncode(fields);
  // The body is a local that dies on return, so Start must not keep this pointer for later.
  return Start("POST", url, headers, &body);
}

std::shared_ptr<HttpRequest> HttpClient::PostBytes(std::string_view url, std::string_view contentType,
                                                   const std::string& body, const HttpHeaders& headers) {
  HttpHeaders all = headers;
  all.emplace_back("Content-Type", std::string(contentType));
  return Start("POST", url, all, &body);
}

void HttpClient::Cancel(const std::shared_ptr<HttpRequest>& request) {
  for (size_t i = 0; i < transfers_.size(); ++i) {
    // A request not in the list is left untouched, keeping whatever outcome it has.
    if (RequestAt(i) != request) continue;
    EndCancelled(*request);
    Drop(i);
    return;
  }
}

void HttpClient::CancelAll() {
  // Relies on Drop shortening transfers_; otherwise this loop would not end.
  while (!transfers_.empty()) {
    EndCancelled(*RequestAt(transfers_.size() - 1));
    Drop(transfers_.size() - 1);
  }
}

size_t HttpClient::Pending() const { return transfers_.size(); }

std::shared_ptr<HttpRequest> HttpClient::FailedAtOnce(std::string_view method, std::string_view url,
                                                      std::string reason) {
  // This request never enters transfers_; it is returned already done, with status 0.
  auto request = std::make_shared<HttpRequest>();
  request->done = true;
  request->failed = true;
  request->error = std::move(reason);
  Log::Debug(Str("http ", method, " ", http::LogPath(url), ": failed (", request->error, ")"));
  return request;
}

void HttpClient::Ended(HttpRequest& r, std::string_view method, std::string_view path) {
  r.done = true;
  // The outcome fields must be set before this call, since only done is set here.
  if (r.failed) {
    Log::Debug(Str("http ", method, " ", path, ": failed (", r.error, ")"));
  } else {
    Log::Debug(Str("http ", method, " ", path, ": ", r.status, ", ", r.body.size(), " bytes"));
  }
}

std::string FormEncode(const HttpFields& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view text) {
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~';
      if (unreserved) {
        out += ch;
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even an empty name and value add "=", so out is non-empty after the first pair and no
    // separator is lost.
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

}  // namespace rr
