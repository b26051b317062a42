// HttpClient on the browser's fetch (emscripten_fetch over XMLHttpRequest). The
// page's own origin is the score server, so no CORS set-up is needed. Under node
// there is no XMLHttpRequest: every request fails at once as "offline", which is
// what the desktop build sees with no server.
#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/net/Http.h"
#include "engine/net/HttpText.h"

namespace rr {
namespace {

using http::LogPath;
using http::Trim;
using http::ValidHeader;
using http::ValidUrl;

// Live transfers by serial: a fetch callback that arrives after its client or
// transfer is gone finds nothing and only frees the fetch.
std::unordered_map<unsigned, HttpClient*>& Owners() {
  static std::unordered_map<unsigned, HttpClient*> owners;
  return owners;
}
// A fetch carries this number instead of a pointer, so a late callback looks its transfer up and
// never touches freed memory.
unsigned nextSerial = 1;

// Uses typeof because naming an undeclared global directly would throw under node.
bool HaveXhr() {
  return EM_ASM_INT({ return typeof XMLHttpRequest !== 'undefined' ? 1 : 0; }) != 0;
}

}  // namespace

// Owns every string the fetch attributes point to. It is held by unique_ptr, so its address stays
// the same while transfers_ grows.
struct HttpClient::Transfer {
  unsigned serial = 0;
  emscripten_fetch_t* fetch = nullptr;
  std::shared_ptr<HttpRequest> request;
  std::string method;
  std::string path;
  std::string url;
  std::string body;
  std::vector<std::string> headerText;   // name, value, name, value...
  std::vector<const char*> headerPtrs;   // what the fetch reads, null-terminated
  bool ended = false;                    // the fetch called back; Poll finishes it
  bool ok = false;
  long status = 0;
  std::string answer;
  HttpHeaders responseHeaders;
  bool tooLarge = false;
};

// The fetch callbacks reach the client's private transfer list through this.
struct WebFetchCallbacks {
  // Only stores the outcome in the transfer. The caller's HttpRequest stays untouched until Poll,
  // so requests never change in the middle of a frame's work.
  static void OnEnd(emscripten_fetch_t* f, bool success) {
    const auto serial = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(f->userData));
    auto owner = Owners().find(serial);
    if (owner == Owners().end()) return;
    HttpClient* client = owner->second;
    HttpClient::Transfer* t = nullptr;
    for (auto& each : client->transfers_) {
      if (each->serial == serial) t = each.get();
    }
    // The first callback wins; a second one for the same transfer must not overwrite its result.
    if (!t || t->ended) return;
    t->ended = true;
    t->status = f->status;
    t->ok = success;
    const std::size_t cap = client->options_.maxResponseBytes;
    // An oversized body is not copied at all, only flagged for Finish. A body of exactly
    // maxResponseBytes still passes.
    if (f->numBytes > cap) {
      t->tooLarge = true;
    } else if (f->data) {
      t->answer.assign(f->data, static_cast<std::size_t>(f->numBytes));
    }
    const std::size_t headerBytes = emscripten_fetch_get_response_headers_length(f);
    if (headerBytes > 0 && headerBytes <= cap) {
      // The extra byte leaves room for the terminating null, which the view below leaves out.
      std::string text(headerBytes + 1, '\0');
      emscripten_fetch_get_response_headers(f, text.data(), text.size());
      std::string_view rest(text.data(), headerBytes);
      while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // A last line without a newline takes all that remains, and emptying `rest` then ends the
        // loop.
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        // Splits at the first colon only: "X-Time: 12:30" gives the name "X-Time" and a value that
        // keeps its own colon. Lines without a colon, such as the blank last one, are skipped.
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
          t->responseHeaders.emplace_back(std::string(Trim(line.substr(0, colon))),
                                          std::string(Trim(line.substr(colon + 1))));
        }
      }
    }
  }
  static void OnSuccess(emscripten_fetch_t* f) { OnEnd(f, true); }
  static void OnError(emscripten_fetch_t* f) { OnEnd(f, false); }
};

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {}

HttpClient::~HttpClient() { CancelAll(); }

// Bad input and a missing XMLHttpRequest are turned away before any transfer exists, so those
// requests never enter transfers_. A null postBody sends no body, while a pointer to an empty
// string still counts as a post and gets a content type.
std::shared_ptr<HttpRequest> HttpClient::Start(std::string_view method, std::string_view url,
                                               const HttpHeaders& headers, const std::string* postBody) {
  if (!ValidUrl(url)) return FailedAtOnce(method, url, "bad url");
  for (const auto& [name, value] : headers) {
    if (!ValidHeader(name, value)) return FailedAtOnce(method, url, "bad header");
  }
  if (!HaveXhr()) return FailedAtOnce(method, url, "offline");

  auto t = std::make_unique<Transfer>();
  t->serial = nextSerial++;
  t->request = std::make_shared<HttpRequest>();
  t->method = std::string(method);
  t->path = std::string(LogPath(url));
  t->url = std::string(url);
  for (const auto& [name, value] : headers) {
    t->headerText.push_back(name);
    t->headerText.push_back(value);
  }
  if (postBody) {
    t->body = *postBody;
    // Header names ignore case, so a caller's "content-type" also keeps the form default from
    // being added.
    const bool typed = std::any_of(headers.begin(), headers.end(),
                                   [](const auto& h) { return http::EqualsNoCase(h.first, "Content-Type"); });
    if (!typed) {
      t->headerText.emplace_back("Content-Type");
      t->headerText.emplace_back("application/x-www-form-urlencoded");
    }
  }
  // Must follow the last push into headerText: growth moves the strings and would leave these
  // pointers dangling. One header plus the default type makes four strings and five pointers,
  // counting the closing null.
  for (const std::string& s : t->headerText) t->headerPtrs.push_back(s.c_str());
  t->headerPtrs.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  // Copies at most one byte less than the array holds; the zero left there by attr_init ends the
  // string.
  std::strncpy(attr.requestMethod, t->method.c_str(), sizeof attr.requestMethod - 1);
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  // Clamped before the cast, since a negative value would wrap to a huge unsigned one.
  // XMLHttpRequest takes 0 as no timeout.
  attr.timeoutMSecs = static_cast<unsigned long>(std::max(0L, options_.totalTimeoutMs));
  attr.onsuccess = &WebFetchCallbacks::OnSuccess;
  attr.onerror = &WebFetchCallbacks::OnError;
  attr.userData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(t->serial));
  attr.requestHeaders = t->headerPtrs.data();
  if (postBody) {
    attr.requestData = t->body.data();
    attr.requestDataSize = t->body.size();
  }
  // Registered and listed before the fetch starts, so even a callback made during the call finds
  // its transfer.
  Owners()[t->serial] = this;
  // Both are taken before the move below empties `t`; the Transfer itself stays where it is on the
  // heap.
  Transfer* raw = t.get();
  auto request = t->request;
  transfers_.push_back(std::move(t));
  raw->fetch = emscripten_fetch(&attr, raw->url.c_str());
  return request;
}

// Completes the transfers whose callback has come. After Drop the next transfer slides into slot
// i, so the index moves on only when nothing was removed.
void HttpClient::Poll() {
  for (std::size_t i = 0; i < transfers_.size();) {
    if (transfers_[i]->ended) {
      Finish(*transfers_[i], 0);
      Drop(i);
    } else {
      ++i;
    }
  }
}

// The order of the checks decides the error: size first, then no status, then an HTTP error, then
// a fetch that failed despite a good status. A 404 gives "HTTP 404" and its body is not passed on.
// Headers and body are moved out, so the transfer is fit only for Drop afterwards.
void HttpClient::Finish(Transfer& t, int) {
  HttpRequest& r = *t.request;
  r.status = t.status;
  r.responseHeaders_ = std::move(t.responseHeaders);
  if (t.tooLarge) {
    r.failed = true;
    r.error = "too large";
  } else if (t.status == 0) {
    // XMLHttpRequest says no more than this about a refused connection or a timeout.
    r.failed = true;
    r.error = "refused";
  } else if (t.status >= 400) {
    r.failed = true;
    r.error = Str("HTTP ", t.status);
  } else if (!t.ok) {
    r.failed = true;
    r.error = "bad answer";
  } else {
    r.body = std::move(t.answer);
  }
  Ended(r, t.method, t.path);
}

void HttpClient::Drop(std::size_t index) {
  Transfer& t = *transfers_[index];
  Owners().erase(t.serial);  // before closing: an abort calls back at once
  if (t.fetch) emscripten_fetch_close(t.fetch);
  transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The reference points into the transfer and dies with it in Drop; copy the shared_ptr to keep the
// request longer.
const std::shared_ptr<HttpRequest>& HttpClient::RequestAt(std::size_t index) const {
  return transfers_[index]->request;
}

}  // namespace rr
