// SQLite back end: one connection behind a mutex. WAL with synchronous=NORMAL
// keeps every commit through a killed process (only a power cut or a failing disk
// may lose the last ones; synchronous=FULL does not, at a cost), and a post is
// answered only after its commit returns. Posts that arrive together share one
// commit.
#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <mutex>

#include "server/Store.h"
#include "server/internal/StoreBackends.h"

namespace rr {
namespace {

// Owns one prepared statement for reuse. The order of use is Begin, Bind, Step, read the columns,
// then Done; a SELECT left on a row would keep its read snapshot open and hold back WAL
// checkpoints.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, const char* sql) {
    // The persistent flag tells SQLite that the statement will be kept for long. On failure stmt_
    // stays null, so there is nothing to finalize before throwing.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept {
    // Swapping hands the old statement to the source, whose destructor finalizes it; Prepare
    // relies on this when it assigns temporaries.
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  ~Stmt() { sqlite3_finalize(stmt_); }

  // Resets before binding so a statement left mid-way by an error starts clean.
  Stmt& Begin() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
  }
  Stmt& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Stmt& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be passed, as Probe does
    // with std::to_string.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True while a row is available.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // After an error the statement is left as it is; the next Begin resets it.
    throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  }
  // A NULL column reads as 0.
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    // The text is fetched before its byte count, so the count refers to the UTF-8 form. The result
    // is a copy, because SQLite's pointer dies at the next step or reset; NULL becomes an empty
    // string.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  void Done() { sqlite3_reset(stmt_); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Public operations take mutex_ themselves or go through one that does, while the private helpers
// expect the caller to hold it. The mutex is not recursive, so a helper that locked it again would
// hang.
class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, bool durableCommits) {
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // The error code is ignored here: if the directory is missing, the open below fails and
    // reports it.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // NOMUTEX turns off SQLite's own locking of the connection, which leaves mutex_ as the one
    // guard against use by two threads.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite mostly returns a handle even when opening fails, and it holds the message. A null
      // handle means that there was no memory for one.
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError("sqlite: cannot open " + path + ": " + why);
    }
    // Another process holding the lock (an admin command, a backup) delays store
    // threads only; past this they fail and the post is answered 503.
    sqlite3_busy_timeout(db_, 3000);
    Exec("PRAGMA journal_mode=WAL");
    Exec(durableCommits ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // Pages stay in memory (reads cost no system call) and checkpoints come less
    // often: each one copies every changed page back and syncs.
    Exec("PRAGMA cache_size=-65536");
    // Up to 256 MiB of the file is read through a memory map.
    Exec("PRAGMA mmap_size=268435456");
    // The unit is pages: with 4096-byte pages a checkpoint comes after about 32 MB of WAL.
    Exec("PRAGMA wal_autocheckpoint=8000");
    Exec("PRAGMA foreign_keys=ON");
  }
  ~SqliteStore() override {
    // Assigning an empty set finalizes the statements first; sqlite3_close refuses to close a
    // connection that still has some.
    statements_ = {};
    sqlite3_close(db_);
  }

  void Migrate() override {
    std::lock_guard lock(mutex_);
    // The schema changes stand or fall together, and taking the write lock at once keeps two
    // starting processes from interleaving them.
    Exec("BEGIN IMMEDIATE");
    try {
      Exec(
          "CREATE TABLE IF NOT EXISTS players("
          " id INTEGER PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL,"
          " score_seq INTEGER NOT NULL, token_hash TEXT NOT NULL)");
      // The columns match the ORDER BY of the list query, so the top rows can be read in index
      // order without sorting the table.
      Exec("CREATE INDEX IF NOT EXISTS players_rank ON players(score DESC, score_seq, id)");
      // Hashes a player has sent, to refuse the same hash split another way; they expire.
      Exec("DROP TABLE IF EXISTS hashes");
      Exec(
          "CREATE TABLE IF NOT EXISTS post_hashes(player_id INTEGER NOT NULL, hash TEXT NOT NULL,"
          " name_length INTEGER NOT NULL, seen INTEGER NOT NULL, PRIMARY KEY(player_id, hash)) WITHOUT ROWID");
      Exec("CREATE INDEX IF NOT EXISTS post_hashes_seen ON post_hashes(seen)");
      // Runs the server replayed itself: the score it computed, not the one posted.
      Exec(
          "CREATE TABLE IF NOT EXISTS verified_runs(player_id INTEGER NOT NULL, score INTEGER NOT NULL,"
          " seed INTEGER NOT NULL, simulation INTEGER NOT NULL, at INTEGER NOT NULL)");
      // With score as the second column, a player's best run is found at the end of that player's
      // range in the index.
      Exec("CREATE INDEX IF NOT EXISTS verified_runs_player ON verified_runs(player_id, score)");
      Exec("CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID");
      // OR IGNORE keeps the counter's value when the database already exists; going back to 0
      // would break the order of ties.
      Exec("INSERT OR IGNORE INTO counters VALUES('seq', 0)");
      Exec("CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
      Exec("COMMIT");
    } catch (...) {
      // Calls SQLite directly and ignores the result, so a failing rollback cannot replace the
      // error that is being passed on.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    Prepare();
  }

  void Probe() override {
    std::lock_guard lock(mutex_);
    // The probe is a real write, committed by itself since no transaction is open, so a full disk
    // or a held lock shows up as well as a failed read would.
    statements_.probe.Begin().Bind(1, std::to_string(std::time(nullptr))).Step();
    statements_.probe.Done();
    ++ownCommits_;
  }

  PostResult Post(const ScorePost& post, std::int32_t (*drawId)()) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    PostResult result = Apply(post, drawId);
    // The two refusals have changed nothing, so they skip the commit and let the transaction roll
    // back.
    if (result.outcome != PostOutcome::HashReused && result.outcome != PostOutcome::Limited) {
      tx.Commit();
      ++ownCommits_;
    }
    return result;
  }

  // One writer: posts waiting together share a commit (and its sync).
  int BatchLimit() const override { return 256; }

  // Gives one result for each post, in the same order. If the second of three posts fails, its
  // result is Failed, while the first and third are kept by the shared commit.
  std::vector<PostResult> PostBatch(const std::vector<ScorePost>& posts, std::int32_t (*drawId)()) override {
    std::lock_guard lock(mutex_);
    std::vector<PostResult> results;
    results.reserve(posts.size());
    try {
      Transaction tx(*this);
      for (const auto& post : posts) {
        // Each post on its own savepoint: one that fails takes nothing else with it.
        Run(statements_.savepoint);
        try {
          results.push_back(Apply(post, drawId));
        } catch (const StoreError& e) {
          results.push_back({PostOutcome::Failed, 0, 0, e.what()});
          Run(statements_.rollbackTo);
        }
        // Needed on both paths: ROLLBACK TO undoes the changes but leaves the savepoint open, and
        // without the release they would pile up.
        Run(statements_.release);
      }
      tx.Commit();
      ++ownCommits_;
    } catch (const StoreError& e) {
      // No commit, so no post of this batch was kept.
      results.assign(posts.size(), {PostOutcome::Failed, 0, 0, e.what()});
    }
    return results;
  }

  // Stores a run after checking that the token belongs to the player, and leaves the score in
  // players as it is. The result is the best of the player's verified runs: with 700 and 950
  // stored, a new 800 returns 950.
  std::optional<std::int32_t> AddVerifiedRun(std::int32_t id, const std::string& tokenHash, std::int32_t score,
                                             std::int32_t seed, int simulation, std::int64_t now) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    auto& q = statements_.findPlayer.Begin().Bind(1, id);
    bool known = q.Step() && !tokenHash.empty() && SameSecret(q.Text(0), tokenHash);
    q.Done();
    // Leaving here rolls back, and the caller sees the same empty result for an unknown id and a
    // wrong token.
    if (!known) return std::nullopt;
    statements_.addRun.Begin().Bind(1, id).Bind(2, score).Bind(3, seed).Bind(4, simulation).Bind(5, now).Step();
    statements_.addRun.Done();
    auto& best = statements_.bestRun.Begin().Bind(1, id);
    std::int32_t top = best.Step() ? static_cast<std::int32_t>(best.Int(0)) : score;
    best.Done();
    tx.Commit();
    ++ownCommits_;
    return top;
  }

  // Takes no lock, because List does.
  std::vector<PlayerRow> Top(int limit) override { return List(limit, 0); }

  // data_version moves with every other connection's commit, ownCommits_ with ours.
  std::int64_t ListVersion() override {
    std::lock_guard lock(mutex_);
    auto& q = statements_.version.Begin();
    std::int64_t v = q.Step() ? q.Int(0) : 0;
    q.Done();
    // A commit by either side changes the sum: data_version 3 with 41 own commits gives 44, and
    // one more own commit gives 45. BuildList compares versions for equality.
    return v + ownCommits_;
  }

  std::int64_t PruneHashes(std::int64_t before, std::int64_t keep) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    // Age goes first, then the count limit cuts what is left, so the second delete has less to do.
    statements_.pruneOld.Begin().Bind(1, before).Step();
    statements_.pruneOld.Done();
    statements_.pruneBeyond.Begin().Bind(1, keep).Step();
    statements_.pruneBeyond.Done();
    auto& q = statements_.hashCount.Begin();
    std::int64_t left = q.Step() ? q.Int(0) : 0;
    q.Done();
    tx.Commit();
    ++ownCommits_;
    return left;
  }

  std::string Secret() override {
    std::lock_guard lock(mutex_);
    return SecretLocked();
  }

  std::vector<PlayerRow> List(int limit, int offset) override {
    std::lock_guard lock(mutex_);
    std::vector<PlayerRow> rows;
    auto& q = statements_.top.Begin().Bind(1, limit).Bind(2, offset);
    // The columns come in the order id, name, score, best verified score.
    while (q.Step()) rows.push_back({static_cast<std::int32_t>(q.Int(0)), q.Text(1), static_cast<std::int32_t>(q.Int(2)),
                                    static_cast<std::int32_t>(q.Int(3))});
    q.Done();
    return rows;
  }

  std::int64_t Count() override {
    std::lock_guard lock(mutex_);
    auto& q = statements_.count.Begin();
    std::int64_t n = q.Step() ? q.Int(0) : 0;
    q.Done();
    return n;
  }

  bool Rename(std::int32_t id, const std::string& cleanName) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    statements_.rename.Begin().Bind(1, cleanName).Bind(2, id).Step();
    statements_.rename.Done();
    // Must be read before NextSeq, whose own update would replace the count. An unknown id changes
    // no row and gives false.
    bool changed = sqlite3_changes(db_) > 0;
    if (changed) NextSeq();
    tx.Commit();
    ++ownCommits_;
    return changed;
  }

  bool Remove(std::int32_t id) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    statements_.remove.Begin().Bind(1, id).Step();
    statements_.remove.Done();
    bool changed = sqlite3_changes(db_) > 0;
    if (changed) NextSeq();
    tx.Commit();
    ++ownCommits_;
    return changed;
  }

 private:
  // Empty until Prepare fills them. Keeping them in one struct lets the destructor drop them all
  // in one assignment.
  struct Statements {
    Stmt probe, addHash, findPlayer, updatePlayer, insertPlayer, nextSeq, version, top, count, rename, remove,
        setSecret, getSecret, pruneOld, pruneBeyond, hashCount, addRun, bestRun, begin, commit, rollback, savepoint,
        rollbackTo, release;
  };

  // Commits explicitly; rolls back when left any other way.
  class Transaction {
   public:
    explicit Transaction(SqliteStore& s) : s_(s) {
      // BEGIN IMMEDIATE waits for the write lock here, up to the busy timeout, so the reads in
      // Apply cannot be followed by a refused upgrade to writing. If it throws, the destructor
      // does not run and nothing is rolled back.
      s_.statements_.begin.Begin().Step();
      s_.statements_.begin.Done();
    }
    ~Transaction() {
      if (!done_) {
        try {
          s_.statements_.rollback.Begin().Step();
        } catch (const StoreError&) {
        }
        s_.statements_.rollback.Done();
      }
    }
    void Commit() {
      s_.statements_.commit.Begin().Step();
      s_.statements_.commit.Done();
      // Set after COMMIT has returned; a failed commit throws first and so still gets the
      // rollback.
      done_ = true;
    }

   private:
    SqliteStore& s_;
    bool done_ = false;
  };

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied before it is freed, as it belongs to SQLite's allocator.
      std::string why = err ? err : "unknown error";
      sqlite3_free(err);
      throw StoreError("sqlite: " + why);
    }
  }

  // Runs after the tables exist, since preparing a statement looks up the tables and columns it
  // names.
  void Prepare() {
    auto& s = statements_;
    s.probe = Stmt(db_,
                   "INSERT INTO settings(name, value) VALUES('probe', ?1)"
                   " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    // No row changed: the player sent this hash before with another name length.
    s.addHash = Stmt(db_,
                     "INSERT INTO post_hashes(player_id, hash, name_length, seen) VALUES(?1, ?2, ?3, ?4)"
                     " ON CONFLICT(player_id, hash) DO UPDATE SET seen = excluded.seen"
                     " WHERE name_length = excluded.name_length");
    s.findPlayer = Stmt(db_, "SELECT token_hash, score, name FROM players WHERE id = ?1");
    // The right-hand sides see the old row. With score 500 and score_seq 4 stored, another 500
    // keeps 4, while a 600 posted with sequence 9 stores 600 and 9. A player who equals an own
    // best therefore keeps the earlier place among ties.
    s.updatePlayer = Stmt(db_,
                          "UPDATE players SET name = ?1,"
                          " score_seq = CASE WHEN ?2 > score THEN ?3 ELSE score_seq END,"
                          " score = MAX(score, ?2) WHERE id = ?4");
    s.insertPlayer = Stmt(db_,
                          "INSERT INTO players(id, name, score, score_seq, token_hash) VALUES(?1, ?2, ?3, ?4, ?5)"
                          " ON CONFLICT(id) DO NOTHING");
    s.nextSeq = Stmt(db_, "UPDATE counters SET value = value + 1 WHERE name = 'seq' RETURNING value");
    s.version = Stmt(db_, "PRAGMA data_version");
    // Equal scores rank by who reached them first. A player without verified runs shows 0.
    s.top = Stmt(db_, "SELECT id, name, score, coalesce((SELECT max(v.score) FROM verified_runs v WHERE v.player_id = players.id), 0)"
                         " FROM players ORDER BY score DESC, score_seq, id LIMIT ?1 OFFSET ?2");
    s.count = Stmt(db_, "SELECT count(*) FROM players");
    s.rename = Stmt(db_, "UPDATE players SET name = ?1 WHERE id = ?2");
    s.remove = Stmt(db_, "DELETE FROM players WHERE id = ?1");
    s.setSecret = Stmt(db_, "INSERT OR IGNORE INTO settings(name, value) VALUES('secret', ?1)");
    s.getSecret = Stmt(db_, "SELECT value FROM settings WHERE name = 'secret'");
    s.pruneOld = Stmt(db_, "DELETE FROM post_hashes WHERE seen < ?1");
    // OFFSET skips the newest rows and LIMIT -1 takes all the rest: with ?1 = 2 and seen times 10,
    // 20 and 30, the row with 10 goes.
    s.pruneBeyond = Stmt(db_,
                         "DELETE FROM post_hashes WHERE (player_id, hash) IN (SELECT player_id, hash FROM post_hashes"
                         " ORDER BY seen DESC LIMIT -1 OFFSET ?1)");
    s.hashCount = Stmt(db_, "SELECT count(*) FROM post_hashes");
    s.addRun = Stmt(db_,
                    "INSERT INTO verified_runs(player_id, score, seed, simulation, at) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.bestRun = Stmt(db_, "SELECT max(score) FROM verified_runs WHERE player_id = ?1");
    s.savepoint = Stmt(db_, "SAVEPOINT post");
    s.rollbackTo = Stmt(db_, "ROLLBACK TO post");
    s.release = Stmt(db_, "RELEASE post");
    s.begin = Stmt(db_, "BEGIN IMMEDIATE");
    s.commit = Stmt(db_, "COMMIT");
    s.rollback = Stmt(db_, "ROLLBACK");
  }

  static void Run(Stmt& statement) {
    statement.Begin().Step();
    statement.Done();
  }

  // One post inside the caller's transaction. Writes nothing when it refuses.
  PostResult Apply(const ScorePost& post, std::int32_t (*drawId)()) {
    auto& st = statements_;
    PostResult result;
    // A known id with the right token returns from inside this block. An unknown id or a wrong
    // token falls through to the part that makes a new player.
    if (post.id != -1) {
      auto& q = st.findPlayer.Begin().Bind(1, post.id);
      if (q.Step()) {
        std::string tokenHash = q.Text(0);
        std::int64_t score = q.Int(1);
        std::string name = q.Text(2);
        // The values are copied out and the read is ended before the writes below begin.
        q.Done();
        if (!post.tokenHash.empty() && SameSecret(tokenHash, post.tokenHash)) {
          st.addHash.Begin().Bind(1, post.id).Bind(2, post.hash).Bind(3, post.nameLength).Bind(4, post.now).Step();
          st.addHash.Done();
          // Sending the same post again, with the same name length, just refreshes its time and
          // goes on, so a client may retry. Another length for that hash changes no row and is
          // refused.
          if (sqlite3_changes(db_) == 0) return {PostOutcome::HashReused, post.id, 0, {}};
          result.outcome = PostOutcome::Updated;
          result.id = post.id;
          result.bestScore = static_cast<std::int32_t>(std::max<std::int64_t>(score, post.score));
          // A post that brings neither a better score nor a new name leaves the player row and the
          // sequence alone.
          if (post.score > score || name != post.name) {
            std::int64_t seq = NextSeq();
            st.updatePlayer.Begin().Bind(1, post.name).Bind(2, post.score).Bind(3, seq).Bind(4, post.id).Step();
            st.updatePlayer.Done();
          }
          return result;
        }
      } else {
        q.Done();
      }
    }

    // A post that proves no player is a new player; its score counts for id -1
    // only, never when it names somebody else's id.
    bool created = post.id == -1;
    // Stands before the first write, so a refused reset leaves no trace. Posts with id -1 were
    // already charged by the service.
    if (!created && !post.mayReset) return {PostOutcome::Limited, 0, 0, {}};
    result.outcome = created ? PostOutcome::Created : PostOutcome::Reset;
    result.bestScore = created ? post.score : 0;
    std::int64_t seq = NextSeq();
    // The insert does nothing when the id is taken, so zero changed rows means that another id
    // must be drawn.
    for (;;) {
      std::int32_t id = drawId();
      st.insertPlayer.Begin().Bind(1, id).Bind(2, post.name).Bind(3, result.bestScore).Bind(4, seq);
      st.insertPlayer.Bind(5, post.newTokenHash).Step();
      st.insertPlayer.Done();
      if (sqlite3_changes(db_) == 1) {
        result.id = id;
        break;
      }
    }
    // A reset did not count its score, so its hash is not noted, and the client can send the same
    // post again under its new id.
    if (created) {
      st.addHash.Begin().Bind(1, result.id).Bind(2, post.hash).Bind(3, post.nameLength).Bind(4, post.now).Step();
      st.addHash.Done();
    }
    return result;
  }

  // Belongs to the caller's transaction, so a rollback takes the number back too.
  std::int64_t NextSeq() {
    auto& q = statements_.nextSeq.Begin();
    std::int64_t v = q.Step() ? q.Int(0) : 0;
    q.Done();
    return v;
  }

  std::string SecretLocked() {
    // A fresh value is offered on each call, but OR IGNORE keeps the one stored first. Reading it
    // back therefore gives the same secret after a restart, which keeps the daily seed the same.
    statements_.setSecret.Begin().Bind(1, RandomHex(32)).Step();
    statements_.setSecret.Done();
    auto& q = statements_.getSecret.Begin();
    std::string v = q.Step() ? q.Text(0) : std::string();
    q.Done();
    return v;
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  Statements statements_;
  // Guarded by mutex_ and counted from zero for each opened store; it covers the commits that
  // data_version does not show to its own connection.
  std::int64_t ownCommits_ = 0;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, bool durableCommits) {
  auto store = std::make_unique<SqliteStore>(path, durableCommits);
  // If this throws, the unique_ptr destroys the store and so closes the connection.
  store->Migrate();
  return store;
}

}  // namespace rr
