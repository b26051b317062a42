/*
 * Picks an answer by request path: the seed, the score list in two forms, a score post, a replayed
 * run, or a status page. Lists come from one shared cache, rebuilt on a store thread once it is
 * too old. Score posts are checked on the caller's thread, wait in pending_ and are written in
 * batches by drains running in pool_. A posted run goes through the replayer first, and its score
 * is stored by a second job in pool_. Writers raise localWrites_, which the list cache compares to
 * notice new posts. A prober thread feeds Ready, and Stop ends the prober and the replayer before
 * the pool.
 */
#include "server/ScoreService.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <ctime>

#include "engine/core/Log.h"
#include "engine/input/RunRecord.h"
#include "server/Protocol.h"
#include "server/internal/StoreBackends.h"

namespace rr {
namespace {

using Clock = std::chrono::steady_clock;

// A probe still running after this long makes Ready answer false, whatever the previous probe
// found.
constexpr auto kProbeStuck = std::chrono::seconds(3);
// A failed write keeps the store "not ready" this long, even if a probe gets through.
constexpr auto kFailureHolds = std::chrono::seconds(2);
constexpr auto kPruneEvery = std::chrono::minutes(10);

// A store that failed may be back in a moment: 503s say when to try again.
Reply Error(int status, std::string message) {
  // The zero for other statuses is a default: TooManyNewPlayers and Overloaded overwrite
  // retryAfter with their own wait.
  return Reply{status, std::move(message) + "\n", {}, nullptr, status == 503 ? 2 : 0};
}

std::int64_t Nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Masking to 31 bits and redrawing zero gives ids from 1 to 2147483647, so a drawn id cannot be
// -1, the value a client sends to ask for a new player. A failure throws StoreError, the type the
// store's batch code catches for each post, so it fails one post and not the whole batch.
std::int32_t DrawPlayerId() {
  std::uint32_t v = 0;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) throw StoreError("no random bytes");
    v &= 0x7FFFFFFFu;
  } while (v == 0);
  return static_cast<std::int32_t>(v);
}

// AddScore calls this before comparing hashes, because CRYPTO_memcmp reads 32 bytes from both
// sides whatever their real length.
bool IsLowerHex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

ScoreService::ScoreService(Store& store, ServiceConfig config)
    : store_(store),
      config_(std::move(config)),
      newPlayers_(config_.newPlayersPerHour / 3600.0, config_.newPlayersBurst),
      errors_([](std::string_view line) { Log::Error(line); }),
      batchLimit_(std::max(1, store.BatchLimit())),
      pool_(config_.storeThreads, config_.queueLimit) {
  // The secret is read just when no fixed seed is set, the one case in which Seed and Runs use it.
  // A store error here leaves the constructor, while a failed probe further down does not.
  if (!config_.seed) secret_ = store_.Secret();
  if (!config_.replayGame.empty()) {
    replayer_ = std::make_unique<RunReplayer>(config_.replayGame, config_.replayThreads, config_.replayQueue,
                                              config_.replayTimeLimit);
    if (replayer_->simulationVersion() < 0) Log::Warning(Str("no simulation version from ", config_.replayGame));
  }
  // One probe before the first request, so a fresh server is ready as soon as it answers.
  try {
    store_.Probe();
    probeOk_.store(true, std::memory_order_relaxed);
  } catch (const StoreError& e) {
    StoreFailed(e.what());
  }
  // Started last, since ProbeLoop uses the members set up above as soon as it runs.
  prober_ = std::thread([this] { ProbeLoop(); });
}

ScoreService::~ScoreService() { Stop(); }

void ScoreService::Stop() {
  {
    // The flag is set under probeMutex_ so that the prober cannot test it, miss the notify and
    // then sleep through a whole interval.
    std::lock_guard lock(probeMutex_);
    stopping_ = true;
  }
  probeWake_.notify_all();
  if (prober_.joinable()) prober_.join();
  // The replayer stops before the pool because its callbacks submit store jobs to pool_.
  if (replayer_) replayer_->Stop();
  pool_.Stop();
}

// The wait depends on the address, so the limiter's figure replaces the zero that Error set.
Reply ScoreService::TooManyNewPlayers(const std::string& peer) {
  Reply r = Error(429, "too many new players from this address, try again later");
  r.retryAfter = newPlayers_.RetryAfter(peer);
  return r;
}

Reply ScoreService::Overloaded() {
  Reply r = Error(503, "server busy, try again shortly");
  r.retryAfter = 1;
  return r;
}

void ScoreService::Handle(Request request, Done done) {
  // On a wrong method this answers 405 itself, naming the accepted method for the Allow header,
  // and returns false. The branch then does nothing more, which keeps it to one answer per
  // request.
  auto only = [&](const char* method) {
    if (request.method == method) return true;
    done({405, "method not allowed\n", {}, method, 0});
    return false;
  };
  const std::string& path = request.path;
  if (path == "/zumbar/GetSeed.php") {
    if (only("GET")) done(Seed());
  } else if (path == "/zumbar/GetScores.php") {
    if (only("POST")) Scores(request, done);
  } else if (path == "/zumbar/AddScore.php") {
    if (only("POST")) AddScore(request, done);
  } else if (path == "/v1/runs") {
    if (only("POST")) Runs(request, done);
  } else if (path == "/v1/board") {
    if (only("GET")) Board(request, done);
  } else if (path == "/livez") {
    if (only("GET")) done({200, "ok\n", {}, nullptr, 0});
  } else if (path == "/readyz" || path == "/healthz") {
    if (only("GET")) done(Health());
  } else if (path == "/metrics") {
    // The metrics page works out queue depth and readiness at the time of the request.
    if (only("GET")) done({200, metrics.Text(QueueDepth(), Ready()), {}, nullptr, 0});
  } else {
    done(Error(404, "not found"));
  }
}

Reply ScoreService::Seed() {
  std::int32_t seed = config_.seed ? *config_.seed : DailySeed(secret_, UtcDate());
  return {200, std::to_string(seed), {}, nullptr, 0};
}

void ScoreService::Scores(Request& request, Done& done) {
  auto form = ParseForm(request.body);
  if (!form) return done(Error(400, "malformed form"));
  auto ver = form->find("ver");
  if (ver == form->end()) return done(Error(400, "missing field ver"));
  // ParseInt32 gives an empty optional for bad text, and an empty optional differs from 0, so one
  // test refuses both a malformed and an unsupported version.
  if (ParseInt32(ver->second) != 0) return done(Error(400, "unsupported protocol version"));
  SendList(&Lists::legacy, done);
}

// The list with verified marks: each row's fourth field is the player's best replayed score.
void ScoreService::Board(Request&, Done& done) { SendList(&Lists::board, done); }

// The member pointer selects the legacy or the board text. Both are built together, so the two
// paths share one cache entry and one rebuild.
void ScoreService::SendList(std::string Lists::*form, Done& done) {
  auto now = Clock::now();
  if (auto lists = FreshList(now)) return done({200, (*lists).*form, {}, nullptr, 0});
  // The job keeps its own copy of done, since it runs after this call has returned, and the
  // original request time, so BuildList can tell whether a list finished meanwhile is new enough.
  StorePool::Work work = [this, done, now, form] {
    try {
      done({200, (*BuildList(now)).*form, {}, nullptr, 0});
    } catch (const StoreError& e) {
      StoreFailed(e.what());
      done(Error(503, "store unavailable"));
    }
  };
  if (!pool_.TrySubmit(std::move(work))) done(Overloaded());
}

// The cached list when it may be served without asking the store; else null.
std::shared_ptr<const ScoreService::Lists> ScoreService::FreshList(Clock::time_point now) {
  // Read before the cache is locked; a different count stored with the cached list means posts
  // were written since it was read.
  std::uint64_t writes = localWrites_.load(std::memory_order_acquire);
  std::lock_guard lock(cacheMutex_);
  if (!cache_.text) return nullptr;
  // A list this young is served even if posts arrived since. With the default of 100 ms, a burst
  // of posts causes at most about ten rebuilds a second.
  if (now - cache_.built < config_.listRefresh) return cache_.text;
  // Past that age the list needs a store version, no local write since, and a recent check. A
  // negative version means the store cannot tell of changes, so the list is rebuilt.
  if (cache_.version >= 0 && cache_.localWrites == writes && now - cache_.checked < config_.recheck) {
    return cache_.text;
  }
  return nullptr;
}

// On a store thread: a list at least as new as `asked`, built by this call or by
// the one it waited for.
std::shared_ptr<const ScoreService::Lists> ScoreService::BuildList(Clock::time_point asked) {
  // Held for the whole build, store calls included, while cacheMutex_ is taken just for short
  // looks, so FreshList does not wait for the store.
  std::lock_guard build(buildMutex_);
  // Taken before the rows are read. A write that lands during the build then leaves the stored
  // count behind, and the next check sees that the list may lack it.
  std::uint64_t writes = localWrites_.load(std::memory_order_acquire);
  {
    std::lock_guard lock(cacheMutex_);
    // Another thread may have finished a build while this one waited for buildMutex_. If that
    // build began after the request came in, its list will do.
    if (cache_.text && cache_.built >= asked) return cache_.text;
  }
  std::int64_t version = store_.ListVersion();
  // The time is taken before Top reads the rows, so built is not later than the data it describes.
  auto now = Clock::now();
  {
    std::lock_guard lock(cacheMutex_);
    // Nothing changed here or through another writer, so the text stays and just its check time
    // moves on, which spares the full read.
    if (cache_.text && version >= 0 && cache_.version == version && cache_.localWrites == writes) {
      cache_.checked = now;
      return cache_.text;
    }
  }
  Lists lists;
  for (const auto& row : store_.Top(config_.listSize)) {
    // A row with name ann, score 900, id 7 and verified 850 becomes "ann,900,7;" in the legacy
    // text and "ann,900,7,850;" in the board text.
    std::string fields = Str(row.name, ',', row.score, ',', row.id);
    lists.legacy += fields + ';';
    lists.board += Str(fields, ',', row.verified, ';');
  }
  metrics.listBuilds.fetch_add(1, std::memory_order_relaxed);
  auto shared = std::make_shared<const Lists>(std::move(lists));
  std::lock_guard lock(cacheMutex_);
  // The new text is swapped in whole. Readers that already hold the old shared_ptr keep their list
  // until they drop it.
  cache_ = {shared, version, writes, now, now};
  return shared;
}

void ScoreService::AddScore(Request& request, Done& done) {
  auto form = ParseForm(request.body);
  if (!form) return done(Error(400, "malformed form"));
  for (const char* field : {"name", "score", "hash", "id", "ver"}) {
    if (!form->count(field)) return done(Error(400, Str("missing field ", field)));
  }
  const std::string& name = form->at("name");
  const std::string& scoreText = form->at("score");
  std::string hash = form->at("hash");
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (ParseInt32(form->at("ver")) != 0) return done(Error(400, "unsupported protocol version"));
  // The hash covers the name and score exactly as sent, before CleanName and before parsing, so a
  // score sent as "0100" must be hashed with its leading zero.
  std::string expected = Md5Hex(name + scoreText + config_.key);
  if (!IsLowerHex32(hash) || CRYPTO_memcmp(hash.data(), expected.data(), 32) != 0) {
    return done(Error(403, "hash does not match"));
  }
  // The score is parsed after the hash check, so a post with a wrong hash gets 403 even if its
  // score is also out of range.
  auto score = ParseInt32(scoreText);
  if (!score || *score < 0) return done(Error(400, "score out of range"));
  auto id = ParseInt32(form->at("id"));
  if (!id) return done(Error(400, "bad id"));

  // A new player costs a row for good: each address gets a few, then a steady
  // trickle. A reset (an unknown id, a wrong token) makes one too; it is only known
  // in the store, so here the address is only asked whether it has one left.
  bool mayReset = true;
  if (*id == -1) {
    // A first contact is charged at once, since id -1 creates a player whatever the store holds.
    if (!newPlayers_.Allow(request.peer)) return done(TooManyNewPlayers(request.peer));
  } else {
    mayReset = newPlayers_.Peek(request.peer);
  }

  PendingPost pending;
  pending.post.name = CleanName(name);
  pending.post.score = *score;
  pending.post.hash = hash;
  // The length of the name as sent tells apart two posts with one hash: "ab" with "12" and "ab1"
  // with "2" both join to "ab12", but their lengths are 2 and 3. Using the cleaned name's length
  // here would lose that.
  pending.post.nameLength = static_cast<std::int32_t>(name.size());
  pending.post.id = *id;
  pending.post.now = static_cast<std::int64_t>(std::time(nullptr));
  pending.post.mayReset = mayReset;
  pending.peer = request.peer;
  // Without a token the hash stays empty, which the store treats as no proof of being that player.
  if (!request.token.empty()) pending.post.tokenHash = Sha256Hex(request.token);
  // A token is drawn for each post, because whether a new player is needed is known later, in the
  // store. The store gets its hash, and the token itself waits in pending for Answer.
  pending.newToken = RandomHex(16);
  pending.post.newTokenHash = Sha256Hex(pending.newToken);
  pending.done = std::move(done);

  bool startDrain = false;
  {
    std::lock_guard lock(postsMutex_);
    if (pending_.size() >= config_.queueLimit) {
      done = std::move(pending.done);
    } else {
      pending_.push_back(std::move(pending));
      // A post that finds fewer drains than store threads starts one more; otherwise the running
      // drains pick it up on their next pass.
      if (drains_ < pool_.threads) {
        ++drains_;
        startDrain = true;
      }
    }
  }
  if (done) return done(Overloaded());
  // Drains are at most one per store thread, so they bypass the queue's limit.
  if (startDrain) pool_.Submit([this] { DrainPosts(); });
}

// On a store thread: takes the posts that waited, as many as the store takes in one batch.
void ScoreService::DrainPosts() {
  for (;;) {
    std::vector<PendingPost> batch;
    {
      std::lock_guard lock(postsMutex_);
      if (pending_.empty()) {
        // The count drops under the same lock that saw the queue empty. A post pushed after that
        // finds the lower count and starts a new drain, so none is left waiting without one.
        --drains_;
        return;
      }
      // batchLimit_ is at least 1, so each pass takes a post and the loop moves on.
      while (!pending_.empty() && static_cast<int>(batch.size()) < batchLimit_) {
        batch.push_back(std::move(pending_.front()));
        pending_.pop_front();
      }
    }
    std::vector<ScorePost> posts;
    posts.reserve(batch.size());
    for (auto& p : batch) posts.push_back(p.post);
    std::vector<PostResult> results = store_.PostBatch(posts, &DrawPlayerId);
    // Counted before anyone is answered: a list asked for after the answer must see the write.
    localWrites_.fetch_add(1, std::memory_order_acq_rel);
    bool ok = true;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // A store that returns too few results still gets every post answered: the missing ones
      // count as failed.
      const PostResult& r = i < results.size() ? results[i] : PostResult{PostOutcome::Failed, 0, 0, "no result"};
      if (r.outcome == PostOutcome::Failed) {
        ok = false;
        StoreFailed(r.error);
      }
      // The reset was just peeked at in AddScore; now that the store has made the new player, the
      // address is charged for it.
      if (r.outcome == PostOutcome::Reset) newPlayers_.Allow(batch[i].peer);
      batch[i].done(Answer(r, batch[i]));
    }
    NoteWrite(ok);
  }
}

// Created and Reset hand the client its new id and the matching token. Updated sends no token, as
// the old one still holds, and the body reads for example "7\nbest 900\n".
Reply ScoreService::Answer(const PostResult& result, PendingPost& post) {
  Reply reply{200, std::to_string(result.id) + "\n", {}, nullptr, 0};
  switch (result.outcome) {
    case PostOutcome::Failed:
      return Error(503, "store unavailable");
    case PostOutcome::Limited:
      return TooManyNewPlayers(post.peer);
    case PostOutcome::HashReused:
      return Error(403, "hash already used");
    case PostOutcome::Created:
      reply.body += "welcome\n";
      reply.token = std::move(post.newToken);
      break;
    case PostOutcome::Reset:
      reply.body += "reset needed\n";
      reply.token = std::move(post.newToken);
      break;
    case PostOutcome::Updated:
      reply.body += Str("best ", result.bestScore, "\n");
      break;
  }
  return reply;
}

void ScoreService::StoreFailed(std::string_view what) {
  metrics.storeErrors.fetch_add(1, std::memory_order_relaxed);
  std::string line = Str("store: ", what);
  errors_.Write(line, line);
}

void ScoreService::NoteWrite(bool ok) {
  // A good write does not clear an earlier failure. Readiness comes back once kFailureHolds has
  // passed since the last one.
  if (!ok) lastWriteFailure_.store(Nanos(Clock::now()), std::memory_order_relaxed);
}

bool ScoreService::Ready() {
  auto now = Nanos(Clock::now());
  // Zero means that no probe is running. If one started at 10.0 s and is still out at 13.5 s, the
  // service is not ready, even though probeOk_ still holds the previous success.
  std::int64_t started = probeStarted_.load(std::memory_order_relaxed);
  if (started && now - started > std::chrono::nanoseconds(kProbeStuck).count()) return false;
  std::int64_t failed = lastWriteFailure_.load(std::memory_order_relaxed);
  if (failed && now - failed < std::chrono::nanoseconds(kFailureHolds).count()) return false;
  return probeOk_.load(std::memory_order_relaxed);
}

// A run with its inputs: replayed, and kept with the score the replay reached.
void ScoreService::Runs(Request& request, Done& done) {
  // The record itself as the body (fields in the query), or a form of fields.
  const bool rawRecord = request.contentType == "application/octet-stream";
  auto form = ParseForm(rawRecord ? request.query : request.body);
  if (!form) return done(Error(400, "malformed form"));
  for (const char* field : {"score", "seed", "sim", "id", "ver"}) {
    if (!form->count(field)) return done(Error(400, Str("missing field ", field)));
  }
  // The inputs come as text (`inputs`) or as a binary run record in base64url (`run`).
  if (rawRecord && (form->count("inputs") || form->count("run")))
    return done(Error(400, "a record as the body takes neither inputs nor run"));
  // Equal counts mean that both fields are there or both are missing, and either way the inputs
  // are not clear.
  if (!rawRecord && form->count("inputs") == form->count("run"))
    return done(Error(400, "expected one of the fields inputs and run"));
  const bool record = rawRecord || form->count("run") != 0;
  std::optional<std::string> inputs = rawRecord ? std::move(request.body)
                                      : record  ? RunRecord::FromBase64Url(form->at("run"))
                                                : form->at("inputs");
  if (!inputs) return done(Error(400, "run is not base64url"));
  if (ParseInt32(form->at("ver")) != 0) return done(Error(400, "unsupported protocol version"));
  auto score = ParseInt32(form->at("score"));
  auto seed = ParseInt32(form->at("seed"));
  auto sim = ParseInt32(form->at("sim"));
  auto id = ParseInt32(form->at("id"));
  if (!score || *score < 0 || !seed || !sim || !id) return done(Error(400, "bad number"));
  // Optional: the stored seed the client drew from until its seed answer came, and that step.
  SeedAnswer answer;
  if (form->count("seedBefore") || form->count("seedStep")) {
    if (!form->count("seedBefore") || !form->count("seedStep")) return done(Error(400, "bad seed answer"));
    auto before = ParseInt32(form->at("seedBefore"));
    auto step = ParseInt32(form->at("seedStep"));
    // A step that does not parse becomes -1 and so fails the range check along with negative ones.
    const int stepValue = step.value_or(-1);
    if (!before || stepValue < 0 || stepValue > RunReplayer::kMaxSteps) return done(Error(400, "bad seed answer"));
    answer = {*before, stepValue};
  }
  if (!replayer_ || replayer_->simulationVersion() < 0) return done(Error(503, "this server replays no runs"));
  // Checked before any replay, since another simulation version could play the same inputs to a
  // different score.
  if (*sim != replayer_->simulationVersion()) {
    // The header lets a game tell "update me" from other refusals without reading the text.
    Reply r = Error(409, Str("simulation version ", *sim, " is not replayed here (this server replays ",
                             replayer_->simulationVersion(), ")"));
    r.simulation = replayer_->simulationVersion();
    return done(std::move(r));
  }
  // Today's world only: a run on another seed is another day's (or nobody's).
  const bool current = config_.seed ? *seed == *config_.seed : SeedOfTheDay(secret_, *seed, std::time(nullptr));
  if (!current) return done(Error(409, "run from another day: not today's seed"));
  if (request.token.empty()) return done(Error(403, "a run needs its player's token"));

  // Plain copies for the callback, which can run after the form and the request are gone.
  std::int32_t claimed = *score, player = *id, runSeed = *seed, version = *sim;
  std::string tokenHash = Sha256Hex(request.token);
  RunReplayer::Done replayed = [this, done, claimed, player, runSeed, version, tokenHash](ReplayResult r) {
    if (r.kind == ReplayResult::Kind::Failed) {
      StoreFailed(Str("replay: ", r.why));
      return done(Error(503, "replay unavailable"));
    }
    if (r.kind == ReplayResult::Kind::Refused) return done(Error(422, Str("run refused: ", r.why)));
    // The claim must match exactly: a run posted as 900 that plays out to 850 gets 409, and
    // nothing is stored.
    if (r.score != claimed) {
      std::string line = Str("run refused: posted ", claimed, ", replayed ", r.score);
      errors_.Write("run refused: score does not match", Str(line, " (player ", player, ")"));
      return done(Error(409, Str("score does not match its run: the run plays out to ", r.score)));
    }
    // The write gets a job of its own in pool_, so the callback does not wait on the store.
    StorePool::Work keep = [this, done, r, player, runSeed, version, tokenHash] {
      try {
        auto best = store_.AddVerifiedRun(player, tokenHash, r.score, runSeed, version,
                                          static_cast<std::int64_t>(std::time(nullptr)));
        // An empty result means that the store found no player with this id and token.
        if (!best) return done(Error(403, "unknown player or wrong token"));
        // Raised before the answer, as in DrainPosts, so that cached lists are checked again for
        // the new verified score.
        localWrites_.fetch_add(1, std::memory_order_acq_rel);
        done({200, Str("verified ", r.score, "\nbest ", *best, "\n"), {}, nullptr, 0});
      } catch (const StoreError& e) {
        StoreFailed(e.what());
        done(Error(503, "store unavailable"));
      }
    };
    if (!pool_.TrySubmit(std::move(keep))) done(Overloaded());
  };
  if (!replayer_->TrySubmit(*seed, answer, std::move(*inputs), record, std::move(replayed))) done(Overloaded());
}

Reply ScoreService::Health() {
  if (!Ready()) return Error(503, "store not taking writes");
  return {200, "ok\n", {}, nullptr, 0};
}

std::size_t ScoreService::QueueDepth() {
  std::size_t posts;
  {
    std::lock_guard lock(postsMutex_);
    posts = pending_.size();
  }
  // Waiting posts sit outside the pool's own queue, so the two figures are added.
  return posts + pool_.Depth();
}

// Its own thread, so that readiness is known without a request waiting on the
// store, and a stalled store shows as a probe that does not come back.
void ScoreService::ProbeLoop() {
  // Set to the present, so the first pass already prunes.
  auto nextPrune = Clock::now();
  std::unique_lock lock(probeMutex_);
  while (!stopping_) {
    // The lock is dropped during store calls, so that Stop can set its flag even while a probe
    // hangs.
    lock.unlock();
    probeStarted_.store(Nanos(Clock::now()), std::memory_order_relaxed);
    try {
      store_.Probe();
      probeOk_.store(true, std::memory_order_relaxed);
    } catch (const StoreError& e) {
      probeOk_.store(false, std::memory_order_relaxed);
      StoreFailed(e.what());
    }
    probeStarted_.store(0, std::memory_order_relaxed);
    if (Clock::now() >= nextPrune) {
      // Moved on before pruning is tried, so a failing prune is tried again after ten minutes and
      // not on every probe.
      nextPrune = Clock::now() + kPruneEvery;
      try {
        // Days become seconds: with the default of 30, hashes last seen more than 2592000 seconds
        // ago expire.
        std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) - std::int64_t{config_.hashDays} * 86400;
        store_.PruneHashes(before, config_.maxHashes);
      } catch (const StoreError& e) {
        StoreFailed(e.what());
      }
    }
    lock.lock();
    // The predicate ends the wait early on Stop and ignores spurious wakeups.
    probeWake_.wait_for(lock, config_.probeInterval, [&] { return stopping_; });
  }
}

}  // namespace rr
