// PostgreSQL back end: a small pool of connections with prepared statements, so
// several server instances can share one database. Every statement is parameterised.
// Instances share no hot row (ordering numbers come from a sequence), and every
// session carries timeouts, so one stalled instance cannot hold up the others.
#include <libpq-fe.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <vector>

#include "server/Store.h"
#include "server/internal/StoreBackends.h"

namespace rr {
namespace {

struct Prepared {
  const char* name;
  const char* sql;
};

// PrepareAll sets these up in a session and Run calls them by name. In update_player the
// right-hand sides see the row as it was, so CASE compares with the old score: 500 beaten by 700
// takes the new score_seq, 500 met by 500 keeps its place. In top, the lower score_seq ranks first
// among equal scores.
constexpr Prepared kStatements[] = {
    // No row changed: the player sent this hash before with another name length.
    {"add_hash",
     "INSERT INTO post_hashes(player_id, hash, name_length, seen) VALUES($1, $2, $3, $4)"
     " ON CONFLICT(player_id, hash) DO UPDATE SET seen = excluded.seen"
     " WHERE post_hashes.name_length = excluded.name_length"},
    {"find_player", "SELECT token_hash, score, name FROM players WHERE id = $1 FOR UPDATE"},
    {"update_player",
     "UPDATE players SET name = $1, score_seq = CASE WHEN $2::integer > score THEN $3::bigint ELSE score_seq END,"
     " score = GREATEST(score, $2::integer) WHERE id = $4"},
    {"insert_player",
     "INSERT INTO players(id, name, score, score_seq, token_hash) VALUES($1, $2, $3, $4, $5)"
     " ON CONFLICT(id) DO NOTHING"},
    {"next_seq", "SELECT nextval('score_seq_gen')"},
    {"probe",
     "INSERT INTO settings(name, value) VALUES('probe', $1) ON CONFLICT(name) DO UPDATE SET value = excluded.value"},
    {"prune_old", "DELETE FROM post_hashes WHERE seen < $1"},
    {"prune_beyond",
     "DELETE FROM post_hashes WHERE (player_id, hash) IN (SELECT player_id, hash FROM post_hashes"
     " ORDER BY seen DESC OFFSET $1)"},
    {"hash_count", "SELECT count(*) FROM post_hashes"},
    {"add_run", "INSERT INTO verified_runs(player_id, score, seed, simulation, at) VALUES($1, $2, $3, $4, $5)"},
    {"best_run", "SELECT max(score) FROM verified_runs WHERE player_id = $1"},
    {"top", "SELECT id, name, score, coalesce((SELECT max(v.score) FROM verified_runs v WHERE v.player_id = players.id), 0)"
                         " FROM players ORDER BY score DESC, score_seq, id LIMIT $1 OFFSET $2"},
    {"count", "SELECT count(*) FROM players"},
    {"rename", "UPDATE players SET name = $1 WHERE id = $2"},
    {"remove", "DELETE FROM players WHERE id = $1"},
    {"set_secret", "INSERT INTO settings(name, value) VALUES('secret', $1) ON CONFLICT DO NOTHING"},
    {"get_secret", "SELECT value FROM settings WHERE name = 'secret'"},
};

class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { PQclear(r_); }
  int Rows() const { return PQntuples(r_); }
  std::string Text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
  }
  // stoll throws on empty text, and libpq gives a NULL field as empty text, so this needs a column
  // that is not NULL.
  std::int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
  PGresult* Get() const { return r_; }
  int Affected() const {
    // PQcmdTuples gives the row count as text, empty for commands that have none; that reads as 0
    // here.
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::atoi(n) : 0;
  }

 private:
  PGresult* r_;
};

// Ours first, the operator's address last: what the address sets wins. Keepalives
// notice a database host that vanished without closing the connection.
PGconn* Connect(const std::string& conninfo) {
  const char* keys[] = {"connect_timeout", "keepalives",       "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
  // Unless the address says otherwise, a vanished host is noticed on an idle connection after
  // about 15 + 3 * 5 = 30 s. tcp_user_timeout is in milliseconds: sent data may stay
  // unacknowledged for 20 s.
  const char* values[] = {"5", "1", "15", "5", "3", "20000", conninfo.c_str(), nullptr};
  return PQconnectdbParams(keys, values, 1);
}

// One database session, whose failures come out as StoreError. Run needs PrepareAll first; the
// constructor leaves that out because the tables the statements name may not exist until Migrate
// has made them.
class Connection {
 public:
  explicit Connection(const std::string& conninfo) : conn_(Connect(conninfo)) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string why = PQerrorMessage(conn_);
      // No destructor runs when a constructor throws, so the handle is freed here. The message is
      // copied first because it lives inside the handle.
      PQfinish(conn_);
      throw StoreError("postgresql: " + Trim(why));
    }
    Setup();
  }
  ~Connection() { PQfinish(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void PrepareAll() {
    for (const auto& p : kStatements) {
      Result r(PQprepare(conn_, p.name, p.sql, 0, nullptr));
      Check(r, PGRES_COMMAND_OK);
    }
  }

  void Exec(const char* sql) {
    Result r(PQexec(conn_, sql));
    if (PQresultStatus(Raw(r)) != PGRES_COMMAND_OK && PQresultStatus(Raw(r)) != PGRES_TUPLES_OK) Fail();
  }

  // Runs a prepared statement with text parameters.
  std::unique_ptr<Result> Run(const char* name, std::initializer_list<std::string> params) {
    // The pointers borrow from params, which outlives the call. Values go out as NUL-terminated
    // text and results come back as text, which Result::Int relies on.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    auto r = std::make_unique<Result>(
        PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
    auto status = PQresultStatus(Raw(*r));
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail();
    return r;
  }

  bool Broken() const { return PQstatus(conn_) != CONNECTION_OK; }
  void Reset() {
    // The new session has neither the timeouts nor the prepared statements of the old one, so both
    // are made again. StoreError stays inside because Use calls this from a destructor, where an
    // escaping exception would end the process.
    PQreset(conn_);
    if (Broken()) return;
    try {
      Setup();
      PrepareAll();
    } catch (const StoreError&) {
    }
  }

 private:
  // A lock or a statement that waits longer fails (and the post gets 503); a session
  // left idle inside a transaction (its instance stopped mid-post) is ended by the
  // database, which frees its locks.
  void Setup() {
    Exec("SET client_min_messages = warning");
    Exec("SET lock_timeout = '2s'");
    Exec("SET statement_timeout = '5s'");
    Exec("SET idle_in_transaction_session_timeout = '5s'");
  }

  static PGresult* Raw(const Result& r) { return r.Get(); }
  static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  void Check(const Result& r, ExecStatusType want) {
    if (PQresultStatus(Raw(r)) != want) Fail();
  }
  // PostgreSQL's messages span lines (DETAIL, HINT); the log keeps one line per error.
  [[noreturn]] void Fail() {
    std::string why = Trim(PQerrorMessage(conn_));
    for (char& c : why) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    throw StoreError("postgresql: " + why);
  }

  PGconn* conn_;
};

// A fixed pool of connections, lent out through Use, which blocks while none is idle. Work that
// opens a transaction must end it before the connection goes back, or the next borrower would
// start inside it.
class PostgresStore final : public Store {
  // Borrows a connection for one unit of work; a broken one is reset on return.
  template <class F>
  auto Use(F&& work) {
    // The mutex covers taking and returning, not the work. Work must not call Use again: in a pool
    // of one, the inner call would wait for the connection its own caller holds.
    std::unique_ptr<Connection> c;
    {
      std::unique_lock lock(mutex_);
      available_.wait(lock, [&] { return !idle_.empty(); });
      c = std::move(idle_.back());
      idle_.pop_back();
    }
    // A destructor gives the connection back whether work returns or throws. The reset comes
    // before the lock, since reconnecting can take seconds and other threads need the mutex.
    struct Return {
      PostgresStore& s;
      std::unique_ptr<Connection>& c;
      ~Return() {
        if (c->Broken()) c->Reset();
        std::lock_guard lock(s.mutex_);
        s.idle_.push_back(std::move(c));
        s.available_.notify_one();
      }
    } giveBack{*this, c};
    return work(*c);
  }

 public:
  PostgresStore(const std::string& conninfo, int connections) : conninfo_(conninfo) {
    // At least one connection, or Use would wait for ever. They are opened now, so an unreachable
    // database fails here and not at the first post.
    for (int i = 0; i < std::max(1, connections); ++i) idle_.push_back(std::make_unique<Connection>(conninfo_));
  }

  // Works on an empty or an existing database. The advisory lock lasts until the transaction ends,
  // so a second instance waits and then finds the tables made. Call it once per store, with no
  // connection lent out: it prepares the statements on the idle ones, and preparing a name twice
  // in a session is an error.
  void Migrate() override {
    Use([&](Connection& c) {
      c.Exec("BEGIN");
      try {
        // Instances starting together must not race on CREATE TABLE.
        c.Exec("SELECT pg_advisory_xact_lock(7428119)");
        c.Exec(
            "CREATE TABLE IF NOT EXISTS players(id integer PRIMARY KEY, name text NOT NULL,"
            " score integer NOT NULL, score_seq bigint NOT NULL, token_hash text NOT NULL)");
        c.Exec("CREATE INDEX IF NOT EXISTS players_rank ON players(score DESC, score_seq, id)");
        c.Exec("DROP TABLE IF EXISTS hashes");
        c.Exec(
            "CREATE TABLE IF NOT EXISTS post_hashes(player_id integer NOT NULL, hash text NOT NULL,"
            " name_length integer NOT NULL, seen bigint NOT NULL, PRIMARY KEY(player_id, hash))");
        c.Exec("CREATE INDEX IF NOT EXISTS post_hashes_seen ON post_hashes(seen)");
        c.Exec(
            "CREATE TABLE IF NOT EXISTS verified_runs(player_id integer NOT NULL, score integer NOT NULL,"
            " seed integer NOT NULL, simulation integer NOT NULL, at bigint NOT NULL)");
        c.Exec("CREATE INDEX IF NOT EXISTS verified_runs_player ON verified_runs(player_id, score)");
        // Ordering numbers for equal scores; a store made before the sequence goes on from its highest.
        c.Exec("CREATE SEQUENCE IF NOT EXISTS score_seq_gen");
        // setval marks its value as used, so the next number is one higher. With last_value 1 and
        // a highest score_seq of 41 it sets 42, and nextval gives 43; with last_value 50 it stays
        // at 50.
        c.Exec(
            "SELECT setval('score_seq_gen', GREATEST((SELECT last_value FROM score_seq_gen),"
            " (SELECT coalesce(max(score_seq), 0) + 1 FROM players)))");
        c.Exec("DROP TABLE IF EXISTS counters");
        c.Exec("CREATE TABLE IF NOT EXISTS settings(name text PRIMARY KEY, value text NOT NULL)");
        c.Exec("COMMIT");
      } catch (...) {
        c.Exec("ROLLBACK");
        throw;
      }
    });
    std::lock_guard lock(mutex_);
    for (auto& c : idle_) c->PrepareAll();
  }

  void Probe() override {
    // A write and not a read, so it also fails when the database answers but is read-only.
    Use([](Connection& c) { c.Run("probe", {std::to_string(std::time(nullptr))}); });
  }

  PostResult Post(const ScorePost& post, std::int32_t (*drawId)()) override {
    return Use([&](Connection& c) {
      c.Exec("BEGIN");
      try {
        PostResult result = Apply(c, post, drawId);
        bool refused = result.outcome == PostOutcome::HashReused || result.outcome == PostOutcome::Limited;
        c.Exec(refused ? "ROLLBACK" : "COMMIT");
        return result;
      } catch (...) {
        // After a failed statement the server rejects further ones until ROLLBACK, so the session
        // is cleared for the next borrower. A broken connection is left for Use to reset. A
        // failing ROLLBACK is swallowed so that the first error is the one thrown.
        if (!c.Broken()) {
          try {
            c.Exec("ROLLBACK");
          } catch (const StoreError&) {
          }
        }
        throw;
      }
    });
  }

  std::optional<std::int32_t> AddVerifiedRun(std::int32_t id, const std::string& tokenHash, std::int32_t score,
                                             std::int32_t seed, int simulation, std::int64_t now) override {
    return Use([&](Connection& c) -> std::optional<std::int32_t> {
      std::string player = std::to_string(id);
      c.Exec("BEGIN");
      try {
        auto q = c.Run("find_player", {player});
        // An unknown id, an empty token and a wrong token all give nullopt. find_player locks the
        // row until the transaction ends, so runs of one player are added one after another.
        if (q->Rows() != 1 || tokenHash.empty() || !SameSecret(q->Text(0, 0), tokenHash)) {
          c.Exec("ROLLBACK");
          return std::nullopt;
        }
        c.Run("add_run", {player, std::to_string(score), std::to_string(seed), std::to_string(simulation),
                          std::to_string(now)});
        // Read in the same transaction, so the new row counts and max is not NULL. With 900 stored
        // and 700 added, the result is 900.
        auto best = c.Run("best_run", {player});
        std::int32_t top = static_cast<std::int32_t>(best->Int(0, 0));
        c.Exec("COMMIT");
        return top;
      } catch (...) {
        if (!c.Broken()) {
          try {
            c.Exec("ROLLBACK");
          } catch (const StoreError&) {
          }
        }
        throw;
      }
    });
  }

  std::vector<PlayerRow> Top(int limit) override { return List(limit, 0); }

  // Other instances write at any time and telling would cost a round trip per
  // list: lists are rebuilt on the refresh timer instead.
  std::int64_t ListVersion() override { return -1; }

  std::int64_t PruneHashes(std::int64_t before, std::int64_t keep) override {
    return Use([&](Connection& c) {
      // By age first, then by number: with keep 1000 and 1200 rows left, the 200 seen longest ago
      // go. The result is how many remain.
      c.Run("prune_old", {std::to_string(before)});
      c.Run("prune_beyond", {std::to_string(keep)});
      return c.Run("hash_count", {})->Int(0, 0);
    });
  }

  std::string Secret() override {
    return Use([](Connection& c) {
      // Has an effect only while no secret is stored, so the first instance decides it. Reading it
      // back gives the others that value and not the one they just drew.
      c.Run("set_secret", {RandomHex(32)});
      auto r = c.Run("get_secret", {});
      return r->Rows() ? r->Text(0, 0) : std::string();
    });
  }

  std::vector<PlayerRow> List(int limit, int offset) override {
    return Use([&](Connection& c) {
      auto r = c.Run("top", {std::to_string(limit), std::to_string(offset)});
      std::vector<PlayerRow> rows;
      rows.reserve(static_cast<std::size_t>(r->Rows()));
      for (int i = 0; i < r->Rows(); ++i) {
        // The order must match the columns of the top query; the last is the best verified run, 0
        // when there is none.
        rows.push_back({static_cast<std::int32_t>(r->Int(i, 0)), r->Text(i, 1), static_cast<std::int32_t>(r->Int(i, 2)),
                        static_cast<std::int32_t>(r->Int(i, 3))});
      }
      return rows;
    });
  }

  std::int64_t Count() override {
    return Use([](Connection& c) { return c.Run("count", {})->Int(0, 0); });
  }

  bool Rename(std::int32_t id, const std::string& cleanName) override {
    return Change("rename", {cleanName, std::to_string(id)});
  }

  bool Remove(std::int32_t id) override { return Change("remove", {std::to_string(id)}); }

 private:
  // False means that no row has this id; that is not an error.
  bool Change(const char* statement, std::initializer_list<std::string> params) {
    return Use([&](Connection& c) {
      c.Exec("BEGIN");
      try {
        bool changed = c.Run(statement, params)->Affected() > 0;
        c.Exec("COMMIT");
        return changed;
      } catch (...) {
        if (!c.Broken()) c.Exec("ROLLBACK");
        throw;
      }
    });
  }

  // One post inside the caller's transaction. Writes nothing when it refuses.
  static PostResult Apply(Connection& c, const ScorePost& post, std::int32_t (*drawId)()) {
    // Three ways through: a known player with the right token is updated, id -1 creates a player,
    // and an id that fails the check gets a new player with score 0 if mayReset is set, or Limited
    // if not.
    PostResult result;
    std::string now = std::to_string(post.now);
    std::string length = std::to_string(post.nameLength);
    if (post.id != -1) {
      std::string id = std::to_string(post.id);
      auto q = c.Run("find_player", {id});
      if (q->Rows() == 1 && !post.tokenHash.empty() && SameSecret(q->Text(0, 0), post.tokenHash)) {
        // Comes before any change to the player, so a refusal has nothing to undo. The same hash
        // with the same name length only refreshes seen and goes on, so a repeated post still gets
        // a normal answer.
        if (c.Run("add_hash", {id, post.hash, length, now})->Affected() == 0) {
          return {PostOutcome::HashReused, post.id, 0, {}};
        }
        std::int64_t score = q->Int(0, 1);
        result.outcome = PostOutcome::Updated;
        result.id = post.id;
        result.bestScore = static_cast<std::int32_t>(std::max<std::int64_t>(score, post.score));
        // With 500 stored, a post of 300 under the same name leaves the player row alone. Under a
        // new name the update runs, but keeps 500 and the old score_seq; the number drawn goes
        // unused, which is harmless as only the order counts.
        if (post.score > score || q->Text(0, 2) != post.name) {
          auto seq = c.Run("next_seq", {})->Text(0, 0);
          c.Run("update_player", {post.name, std::to_string(post.score), seq, id});
        }
        return result;
      }
    }
    // A post that proves no player is a new player; its score counts for id -1
    // only, never when it names somebody else's id.
    bool created = post.id == -1;
    if (!created && !post.mayReset) return {PostOutcome::Limited, 0, 0, {}};
    result.outcome = created ? PostOutcome::Created : PostOutcome::Reset;
    result.bestScore = created ? post.score : 0;
    auto seq = c.Run("next_seq", {})->Text(0, 0);
    // A taken id gives zero rows and not an error, which would abort the transaction, so another
    // id can be drawn and tried.
    for (;;) {
      std::int32_t id = drawId();
      auto r = c.Run("insert_player",
                     {std::to_string(id), post.name, std::to_string(result.bestScore), seq, post.newTokenHash});
      if (r->Affected() == 1) {
        result.id = id;
        break;
      }
    }
    // After a Reset the score was not counted, so its hash is not recorded either.
    if (created) c.Run("add_hash", {std::to_string(result.id), post.hash, length, now});
    return result;
  }

  std::string conninfo_;
  std::mutex mutex_;
  std::condition_variable available_;
  // The connections not lent out, guarded by mutex_; available_ is signalled when one is put back.
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

// Throws StoreError when connecting or migrating fails, so a store that is returned has its tables
// and prepared statements.
std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo, int connections) {
  auto store = std::make_unique<PostgresStore>(conninfo, connections);
  store->Migrate();
  return store;
}

}  // namespace rr
