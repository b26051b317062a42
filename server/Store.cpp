/*
 * Turns a store address into an open back end and holds the batch posting that stores inherit
 * unless they override it. The address prefix alone picks the back end; an unknown one ends in
 * StoreError. The helpers at the end make random hex strings and compare secrets.
 */
#include "server/Store.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>

#include "server/internal/StoreBackends.h"

namespace rr {

std::vector<PostResult> Store::PostBatch(const std::vector<ScorePost>& posts, std::int32_t (*drawId)()) {
  std::vector<PostResult> results;
  results.reserve(posts.size());
  for (const auto& post : posts) {
    // Catching inside the loop lets the posts after a failed one still run, and keeps results[i]
    // matched to posts[i].
    try {
      results.push_back(Post(post, drawId));
    } catch (const StoreError& e) {
      results.push_back({PostOutcome::Failed, 0, 0, e.what()});
    }
  }
  return results;
}

std::unique_ptr<Store> OpenStore(const std::string& address, int connections, bool durableCommits) {
  if (address.rfind("sqlite:", 0) == 0) {
    // 7 is the length of "sqlite:", so sqlite:/tmp/a.db opens /tmp/a.db.
    std::string path = address.substr(7);
    if (path.empty()) throw StoreError("store address \"sqlite:\" needs a file path");
    return OpenSqliteStore(path, durableCommits);
  }
  if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) {
    return OpenPostgresStore(address, connections);
  }
  throw StoreError("unknown store address \"" + address + "\" (use sqlite:PATH or postgresql://...)");
}

std::string DefaultStoreAddress() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = ".";
  }
  return "sqlite:" + base + "/rungrush-server/scores.db";
}

std::string RandomHex(int bytes) {
  std::string raw(static_cast<std::size_t>(bytes), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1) {
    throw StoreError("no random bytes from the system");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(raw.size() * 2);
  // Unsigned, so the shift can't give a negative index: byte 0xA7 splits into 10 and 7, written
  // "a7".
  for (unsigned char c : raw) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

bool SameSecret(const std::string& a, const std::string& b) {
  // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace rr
