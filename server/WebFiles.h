#pragma once
// The browser build's files, served from one folder at "/": the page, its
// script, the wasm and the game data. Names carrying a content hash
// (rungrush.0123abcd.wasm) never change and are cached for good; everything
// else is asked for again on each visit, so a new build is picked up at once.
// A file with a ".gz" twin is sent compressed to browsers that accept gzip.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/ScoreService.h"

namespace rr {

class WebFiles {
 public:
  // Throws std::runtime_error when `root` is not a readable folder.
  explicit WebFiles(const std::string& root);

  struct Answer {
    Reply reply;
    std::string contentType;  // empty: plain text
    std::vector<std::pair<std::string, std::string>> headers;
  };

  // The answer for a GET of `path` (no query); 404 for anything outside the
  // folder, hidden, or not a regular file.
  Answer Serve(std::string_view method, std::string_view path, std::string_view acceptEncoding) const;

  // The Content-Type for a file name, by its extension.
  static const char* MimeType(std::string_view name);
  // True for names like "rungrush.0123abcd.js": a dot-separated part of 8 or more hex digits.
  static bool IsHashed(std::string_view name);

 private:
  std::filesystem::path root_;
};

// True when an Accept-Encoding header value allows gzip (a q=0 refuses it).
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace rr
