// PostgreSQL back end: a small pool of connections with prepared statements, so
// several server instances can share one database. Every statement is parameterised.
#include <libpq-fe.h>

#include <condition_variable>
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

constexpr Prepared kStatements[] = {
    {"add_hash", "INSERT INTO hashes(hash, name_length) VALUES($1, $2) ON CONFLICT DO NOTHING"},
    {"hash_length", "SELECT name_length FROM hashes WHERE hash = $1"},
    {"find_player", "SELECT token_hash, score, name FROM players WHERE id = $1 FOR UPDATE"},
    {"update_player",
     "UPDATE players SET name = $1, score_seq = CASE WHEN $2::integer > score THEN $3::bigint ELSE score_seq END,"
     " score = GREATEST(score, $2::integer) WHERE id = $4"},
    {"insert_player",
     "INSERT INTO players(id, name, score, score_seq, token_hash) VALUES($1, $2, $3, $4, $5)"
     " ON CONFLICT(id) DO NOTHING"},
    {"next_seq", "UPDATE counters SET value = value + 1 WHERE name = 'seq' RETURNING value"},
    {"version", "SELECT value FROM counters WHERE name = 'seq'"},
    {"top", "SELECT id, name, score FROM players ORDER BY score DESC, score_seq, id LIMIT $1 OFFSET $2"},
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
  std::int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
  PGresult* Get() const { return r_; }
  int Affected() const {
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::atoi(n) : 0;
  }

 private:
  PGresult* r_;
};

class Connection {
 public:
  explicit Connection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string why = PQerrorMessage(conn_);
      PQfinish(conn_);
      throw StoreError("postgresql: " + Trim(why));
    }
    Exec("SET client_min_messages = warning");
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
    PQreset(conn_);
    if (!Broken()) PrepareAll();
  }

 private:
  static PGresult* Raw(const Result& r) { return r.Get(); }
  static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  void Check(const Result& r, ExecStatusType want) {
    if (PQresultStatus(Raw(r)) != want) Fail();
  }
  [[noreturn]] void Fail() { throw StoreError("postgresql: " + Trim(PQerrorMessage(conn_))); }

  PGconn* conn_;
};

class PostgresStore final : public Store {
  // Borrows a connection for one unit of work; a broken one is reset on return.
  template <class F>
  auto Use(F&& work) {
    std::unique_ptr<Connection> c;
    {
      std::unique_lock lock(mutex_);
      available_.wait(lock, [&] { return !idle_.empty(); });
      c = std::move(idle_.back());
      idle_.pop_back();
    }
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
    for (int i = 0; i < std::max(1, connections); ++i) idle_.push_back(std::make_unique<Connection>(conninfo_));
  }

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
        c.Exec("CREATE TABLE IF NOT EXISTS hashes(hash text PRIMARY KEY, name_length integer NOT NULL)");
        c.Exec("CREATE TABLE IF NOT EXISTS counters(name text PRIMARY KEY, value bigint NOT NULL)");
        c.Exec("INSERT INTO counters VALUES('seq', 0) ON CONFLICT DO NOTHING");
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

  bool Ping() override {
    try {
      Use([](Connection& c) { c.Exec("SELECT 1"); });
      return true;
    } catch (const StoreError&) {
      return false;
    }
  }

  PostResult Post(const ScorePost& post, std::int32_t (*drawId)()) override {
    return Use([&](Connection& c) {
      PostResult result;
      c.Exec("BEGIN");
      try {
        auto added = c.Run("add_hash", {post.hash, std::to_string(post.nameLength)});
        if (added->Affected() == 0) {
          auto q = c.Run("hash_length", {post.hash});
          if (q->Rows() == 1 && q->Int(0, 0) != post.nameLength) {
            c.Exec("ROLLBACK");
            result.outcome = PostOutcome::HashReused;
            return result;
          }
        }
        if (post.id != -1) {
          auto q = c.Run("find_player", {std::to_string(post.id)});
          if (q->Rows() == 1 && !post.tokenHash.empty() && SameSecret(q->Text(0, 0), post.tokenHash)) {
            std::int64_t score = q->Int(0, 1);
            result.outcome = PostOutcome::Updated;
            result.id = post.id;
            result.bestScore = static_cast<std::int32_t>(std::max<std::int64_t>(score, post.score));
            if (post.score > score || q->Text(0, 2) != post.name) {
              auto seq = c.Run("next_seq", {})->Text(0, 0);
              c.Run("update_player", {post.name, std::to_string(post.score), seq, std::to_string(post.id)});
            }
            c.Exec("COMMIT");
            return result;
          }
        }
        result.outcome = post.id == -1 ? PostOutcome::Created : PostOutcome::Reset;
        result.bestScore = post.score;
        auto seq = c.Run("next_seq", {})->Text(0, 0);
        for (;;) {
          std::int32_t id = drawId();
          auto r = c.Run("insert_player",
                         {std::to_string(id), post.name, std::to_string(post.score), seq, post.newTokenHash});
          if (r->Affected() == 1) {
            result.id = id;
            break;
          }
        }
        c.Exec("COMMIT");
        return result;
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

  std::int64_t ListVersion() override {
    return Use([](Connection& c) {
      auto r = c.Run("version", {});
      return r->Rows() ? r->Int(0, 0) : 0;
    });
  }

  std::string Secret() override {
    return Use([](Connection& c) {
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
        rows.push_back({static_cast<std::int32_t>(r->Int(i, 0)), r->Text(i, 1), static_cast<std::int32_t>(r->Int(i, 2))});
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
  bool Change(const char* statement, std::initializer_list<std::string> params) {
    return Use([&](Connection& c) {
      c.Exec("BEGIN");
      try {
        bool changed = c.Run(statement, params)->Affected() > 0;
        if (changed) c.Run("next_seq", {});
        c.Exec("COMMIT");
        return changed;
      } catch (...) {
        if (!c.Broken()) c.Exec("ROLLBACK");
        throw;
      }
    });
  }

  std::string conninfo_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo, int connections) {
  auto store = std::make_unique<PostgresStore>(conninfo, connections);
  store->Migrate();
  return store;
}

}  // namespace rr
