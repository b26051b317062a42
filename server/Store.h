#pragma once
// Where players, scores and the server's secret live. Two back ends share this
// face: SQLite (one file, WAL) and PostgreSQL (several server instances at once).
// Every call is safe from any thread; failures come back as StoreError.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rr {

// A store that cannot be reached or refused a statement. Callers answer 503.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One checked score post, as the store should apply it.
struct ScorePost {
  std::string name;          // already cleaned
  std::int32_t score = 0;    // >= 0
  std::string hash;          // lower-case hex as sent
  std::int32_t nameLength = 0;  // byte length of the raw name inside the hashed text
  std::int32_t id = -1;      // as sent
  std::int64_t now = 0;      // Unix seconds, for the expiry of remembered hashes
  bool mayReset = true;      // false: the client's address may make no new player now
  std::string tokenHash;     // SHA-256 hex of the request's token, empty if none
  // Used when a new player must be made: a fresh random id is drawn until unique.
  std::string newTokenHash;
};

enum class PostOutcome {
  Updated,     // known id with its token
  Created,     // new player for id -1
  Reset,       // new player with score 0 for an unknown id or a wrong token; the posted score is not kept
  HashReused,  // refused: this player sent this hash before with another name/score split
  Limited,     // refused: it would be a reset, and `mayReset` was false; nothing written
  Failed,      // the store refused or could not be reached; `error` says why
};

struct PostResult {
  PostOutcome outcome = PostOutcome::Updated;
  std::int32_t id = 0;
  std::int32_t bestScore = 0;
  std::string error;
};

struct PlayerRow {
  std::int32_t id = 0;
  std::string name;
  std::int32_t score = 0;
  std::int32_t verified = 0;  // the player's best replayed score, 0 if none
};

class Store {
 public:
  virtual ~Store() = default;

  // Creates the tables when missing; safe to run by several instances at once.
  virtual void Migrate() = 0;
  // A tiny write, to tell whether the store takes writes now (readiness); throws StoreError.
  virtual void Probe() = 0;

  // The whole score post in one transaction. `drawId` gives candidate ids for a new player.
  virtual PostResult Post(const ScorePost& post, std::int32_t (*drawId)()) = 0;
  // Posts that arrived together; a store may commit them as one, answering each only
  // after that commit. One result per post, in order; a failed post is marked Failed.
  virtual std::vector<PostResult> PostBatch(const std::vector<ScorePost>& posts, std::int32_t (*drawId)());
  // Most posts worth handing over in one batch; 1 for stores that gain nothing.
  virtual int BatchLimit() const { return 1; }

  // Keeps a run the server replayed for the player with this id and token hash.
  // Returns the player's best replayed score, or nullopt (nothing kept) when the
  // id and token do not name a player.
  virtual std::optional<std::int32_t> AddVerifiedRun(std::int32_t id, const std::string& tokenHash, std::int32_t score,
                                                     std::int32_t seed, int simulation, std::int64_t now) = 0;

  // Best first; equal scores in the order they were reached.
  virtual std::vector<PlayerRow> Top(int limit) = 0;
  // Changes whenever any writer (this process or another) commits a change to
  // players; -1 when the store cannot tell cheaply (then lists are rebuilt on a timer).
  virtual std::int64_t ListVersion() = 0;

  // Forgets remembered post hashes seen before `before` (Unix seconds), then the
  // oldest beyond `keep`. Returns how many remain.
  virtual std::int64_t PruneHashes(std::int64_t before, std::int64_t keep) = 0;

  // A random secret made on first use and then kept; every instance sees the same one.
  virtual std::string Secret() = 0;

  // Admin.
  virtual std::vector<PlayerRow> List(int limit, int offset) = 0;
  virtual std::int64_t Count() = 0;
  virtual bool Rename(std::int32_t id, const std::string& cleanName) = 0;
  virtual bool Remove(std::int32_t id) = 0;
};

// "sqlite:PATH" or "postgresql://..." / "postgres://...". Throws StoreError with a
// readable reason when the address is unusable or the store cannot be opened.
// `durableCommits`: SQLite syncs every commit (synchronous=FULL) instead of at checkpoints.
std::unique_ptr<Store> OpenStore(const std::string& address, int connections = 4, bool durableCommits = false);

// The address used when none is given: $XDG_DATA_HOME/rungrush-server/scores.db,
// else ~/.local/share/rungrush-server/scores.db.
std::string DefaultStoreAddress();

}  // namespace rr
