/*
 * Answers GET requests with files from one folder. Serve first checks the path as text, then
 * resolves links and checks that the result still lies under root_, and only then reads the file
 * or its gzip twin whole into the reply body. The file name the client asked for, not the twin or
 * a link's target, decides the content type and the caching headers. Nothing is cached between
 * calls, and root_ stays unchanged after construction.
 */
#include "server/WebFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rr {
namespace {

// Bigger files are not ours: the whole build is a few megabytes.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Each part of the path must be a plain file or folder name: letters, digits,
// '-', '_' and dots, never starting with a dot. That rules out "..", hidden
// files, escapes and every encoding trick at once.
bool SafeRelative(std::string_view path, std::string& out) {
  if (path.empty() || path.front() != '/') return false;
  path.remove_prefix(1);
  if (path.empty()) {
    out = "index.html";
    return true;
  }
  // The limit counts the path without its leading slash.
  if (path.size() > 200) return false;
  std::string_view rest = path;
  while (true) {
    const std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // An empty part comes from a doubled or trailing slash, so "/a//b" and "/a/" are refused.
    if (part.empty() || part.front() == '.') return false;
    for (char c : part) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
      if (!ok) return false;
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  out = std::string(path);
  return true;
}

bool ReadAll(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // Assign replaces what the string held, so a second read after a failed one starts afresh.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

WebFiles::Answer NotFound() { return {Reply{404, "not found\n", {}, nullptr, 0}, {}, {}}; }

}  // namespace

// Walks the comma-separated items and lets the first one named gzip, in any letter case, decide.
// For "br, gzip;q=0" the first item is skipped, the second has weight "0", and the answer is
// false. A "*" item isn't matched, so such a client gets the plain file.
bool AcceptsGzip(std::string_view value) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const std::size_t semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding.size() != 4 || Lower(coding[0]) != 'g' || Lower(coding[1]) != 'z' || Lower(coding[2]) != 'i' ||
        Lower(coding[3]) != 'p') {
      continue;
    }
    if (semi == std::string_view::npos) return true;
    // "q=0", "q=0.0", "q=0.000": refused; any other weight accepts.
    std::string_view params = item.substr(semi + 1);
    const std::size_t q = params.find("q=");
    if (q == std::string_view::npos) return true;
    std::string_view weight = params.substr(q + 2);
    bool zero = !weight.empty() && weight.front() == '0';
    // The weight stays zero only while it is made of '0' and '.': "0.000" refuses, while "0.5"
    // stops at the 5 and accepts.
    for (std::size_t i = 1; zero && i < weight.size() && weight[i] != ' ' && weight[i] != ';'; ++i) {
      zero = weight[i] == '.' || weight[i] == '0';
    }
    return !zero;
  }
  return false;
}

const char* WebFiles::MimeType(std::string_view name) {
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    // The match is case-sensitive, so "A.PNG" falls through to the default. The dot in each entry
    // keeps ".mjs" from matching ".js".
    if (EndsWith(name, ext)) return type;
  }
  return "application/octet-stream";
}

bool WebFiles::IsHashed(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  // The parts between the first and the last dot.
  const std::size_t first = name.find('.');
  const std::size_t last = name.rfind('.');
  // With fewer than two dots there is no middle part, so "app.js" and "0123abcd.js" are not hashed
  // names.
  if (first == std::string_view::npos || first == last) return false;
  // For "rungrush.0123abcd.wasm" the dots are at 8 and 17, which leaves the 8 characters
  // "0123abcd". Digits alone also pass, so a file named "data.12345678.json" is cached as
  // unchanging.
  std::string_view middle = name.substr(first + 1, last - first - 1);
  while (!middle.empty()) {
    const std::size_t dot = middle.find('.');
    std::string_view part = middle.substr(0, dot);
    middle = dot == std::string_view::npos ? std::string_view() : middle.substr(dot + 1);
    bool hex = part.size() >= 8;
    for (char c : part) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (hex) return true;
  }
  return false;
}

WebFiles::WebFiles(const std::string& root) {
  std::error_code ec;
  // Serve compares resolved paths with root_ part by part, so root_ must be resolved too;
  // otherwise a root reached through a link would match no file.
  root_ = std::filesystem::canonical(root, ec);
  if (ec || !std::filesystem::is_directory(root_, ec)) {
    throw std::runtime_error("--web: " + root + " is not a folder");
  }
}

WebFiles::Answer WebFiles::Serve(std::string_view method, std::string_view path, std::string_view acceptEncoding) const {
  if (method != "GET") return {Reply{405, "method not allowed\n", {}, "GET", 0}, {}, {}};
  std::string relative;
  if (!SafeRelative(path, relative)) return NotFound();

  // A link inside the folder must not lead out of it either.
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(root_ / relative, ec);
  if (ec) return NotFound();
  // Compares whole path parts, not characters: with root /srv/web, the file /srv/web/a.js uses up
  // every part of the root, while /srv/web2/a.js stops at "web2".
  const auto [end, ignored] = std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
  if (end != root_.end() || !std::filesystem::is_regular_file(file, ec)) return NotFound();

  Answer answer{Reply{200, {}, {}, nullptr, 0}, MimeType(relative), {}};
  Reply& reply = answer.reply;
  bool compressed = false;
  if (AcceptsGzip(acceptEncoding)) {
    // The twin may be a link itself, so it gets the same containment check. Any failure here just
    // falls back to the plain file, which must exist even when the twin is sent.
    const std::filesystem::path gz = std::filesystem::canonical(root_ / (relative + ".gz"), ec);
    const auto [gzEnd, gzIgnored] = std::mismatch(root_.begin(), root_.end(), gz.begin(), gz.end());
    if (!ec && gzEnd == root_.end() && std::filesystem::is_regular_file(gz, ec) &&
        std::filesystem::file_size(gz, ec) <= kMaxFileBytes && ReadAll(gz, reply.body)) {
      compressed = true;
    }
  }
  if (!compressed) {
    // file_size resets ec, so an error left by the twin's checks doesn't count here. When it
    // fails, it returns the largest value, which is refused as well.
    if (std::filesystem::file_size(file, ec) > kMaxFileBytes || ec || !ReadAll(file, reply.body)) return NotFound();
  }
  if (compressed) answer.headers.emplace_back("Content-Encoding", "gzip");
  // Sent with the plain body too, so a shared cache doesn't hand one client's encoding to another
  // that can't read it.
  answer.headers.emplace_back("Vary", "Accept-Encoding");
  if (IsHashed(relative)) {
    // 31536000 seconds is 365 days.
    answer.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  } else if (relative == "index.html") {
    // Only the index.html at the top of the folder gets this; one in a subfolder gets no-cache,
    // which lets a browser keep a copy but makes it check before each use.
    answer.headers.emplace_back("Cache-Control", "no-store");
  } else {
    answer.headers.emplace_back("Cache-Control", "no-cache");
  }
  // Makes browsers keep to the type from MimeType instead of guessing one from the content.
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

}  // namespace rr
