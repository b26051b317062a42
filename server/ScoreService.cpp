#include "server/ScoreService.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "engine/core/Log.h"
#include "server/Protocol.h"
#include "server/internal/StoreBackends.h"

namespace rr {
namespace {

Reply Error(int status, std::string message) { return Reply{status, std::move(message) + "\n", {}, nullptr}; }

std::int32_t DrawPlayerId() {
  std::uint32_t v = 0;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) throw StoreError("no random bytes");
    v &= 0x7FFFFFFFu;
  } while (v == 0);
  return static_cast<std::int32_t>(v);
}

bool IsLowerHex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

ScoreService::ScoreService(Store& store, ServiceConfig config) : store_(store), config_(std::move(config)) {
  if (!config_.seed) secret_ = store_.Secret();
}

Reply ScoreService::Handle(std::string_view method, std::string_view path, std::string_view body,
                           std::string_view token) {
  try {
    if (path == "/zumbar/GetSeed.php") {
      if (method != "GET") return {405, "method not allowed\n", {}, "GET"};
      return Seed();
    }
    if (path == "/zumbar/GetScores.php") {
      if (method != "POST") return {405, "method not allowed\n", {}, "POST"};
      return Scores(body);
    }
    if (path == "/zumbar/AddScore.php") {
      if (method != "POST") return {405, "method not allowed\n", {}, "POST"};
      return AddScore(body, token);
    }
    if (path == "/healthz") {
      if (method != "GET") return {405, "method not allowed\n", {}, "GET"};
      return Health();
    }
    return Error(404, "not found");
  } catch (const StoreError& e) {
    Log::Error(Str("store: ", e.what()));
    return Error(503, "store unavailable");
  }
}

Reply ScoreService::Seed() {
  std::int32_t seed = config_.seed ? *config_.seed : DailySeed(secret_, UtcDate());
  return {200, std::to_string(seed), {}, nullptr};
}

Reply ScoreService::Scores(std::string_view body) {
  auto form = ParseForm(body);
  if (!form) return Error(400, "malformed form");
  auto ver = form->find("ver");
  if (ver == form->end()) return Error(400, "missing field ver");
  if (ParseInt32(ver->second) != 0) return Error(400, "unsupported protocol version");
  return {200, *ListText(), {}, nullptr};
}

std::shared_ptr<const std::string> ScoreService::ListText() {
  auto now = std::chrono::steady_clock::now();
  std::uint64_t writes = localWrites_.load(std::memory_order_acquire);
  {
    std::lock_guard lock(cacheMutex_);
    if (cache_.text && cache_.localWrites == writes && now - cache_.checked < config_.recheck) return cache_.text;
  }
  std::int64_t version = store_.ListVersion();
  {
    std::lock_guard lock(cacheMutex_);
    if (cache_.text && cache_.localWrites == writes && cache_.version == version) {
      cache_.checked = now;
      return cache_.text;
    }
  }
  std::string text;
  for (const auto& row : store_.Top(config_.listSize)) {
    text += row.name;
    text += ',';
    text += std::to_string(row.score);
    text += ',';
    text += std::to_string(row.id);
    text += ';';
  }
  auto shared = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(cacheMutex_);
  // A newer build may have landed meanwhile; keep whichever saw more writes.
  if (!cache_.text || writes >= cache_.localWrites) cache_ = {shared, version, writes, now};
  return shared;
}

Reply ScoreService::AddScore(std::string_view body, std::string_view token) {
  auto form = ParseForm(body);
  if (!form) return Error(400, "malformed form");
  for (const char* field : {"name", "score", "hash", "id", "ver"}) {
    if (!form->count(field)) return Error(400, Str("missing field ", field));
  }
  const std::string& name = form->at("name");
  const std::string& scoreText = form->at("score");
  std::string hash = form->at("hash");
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (ParseInt32(form->at("ver")) != 0) return Error(400, "unsupported protocol version");
  std::string expected = Md5Hex(name + scoreText + config_.key);
  if (!IsLowerHex32(hash) || CRYPTO_memcmp(hash.data(), expected.data(), 32) != 0) {
    return Error(403, "hash does not match");
  }
  auto score = ParseInt32(scoreText);
  if (!score || *score < 0) return Error(400, "score out of range");
  auto id = ParseInt32(form->at("id"));
  if (!id) return Error(400, "bad id");

  ScorePost post;
  post.name = CleanName(name);
  post.score = *score;
  post.hash = hash;
  post.nameLength = static_cast<std::int32_t>(name.size());
  post.id = *id;
  if (!token.empty()) post.tokenHash = Sha256Hex(token);
  std::string newToken = RandomHex(16);
  post.newTokenHash = Sha256Hex(newToken);

  PostResult result = store_.Post(post, &DrawPlayerId);
  if (result.outcome == PostOutcome::HashReused) return Error(403, "hash already used");
  localWrites_.fetch_add(1, std::memory_order_acq_rel);

  Reply reply{200, std::to_string(result.id) + "\n", {}, nullptr};
  switch (result.outcome) {
    case PostOutcome::Created:
      reply.body += "welcome\n";
      reply.token = std::move(newToken);
      break;
    case PostOutcome::Reset:
      reply.body += "reset needed\n";
      reply.token = std::move(newToken);
      break;
    default:
      reply.body += Str("best ", result.bestScore, "\n");
      break;
  }
  return reply;
}

Reply ScoreService::Health() {
  if (!store_.Ping()) return Error(503, "store unreachable");
  return {200, "ok\n", {}, nullptr};
}

}  // namespace rr
