// rungrush-server: the score server, and `rungrush-server admin ...` to look after
// its players. With no flags it serves on 127.0.0.1:8080 from a SQLite file in the
// user's data folder, with the repository's local key.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include "engine/core/Log.h"
#include "server/Config.h"
#include "server/HttpServer.h"
#include "server/Protocol.h"
#include "server/ScoreService.h"
#include "server/Store.h"
#include "server/WebFiles.h"

namespace {

// Runs one action and returns the exit status: 0 when done, 1 when the id belongs to no player, 2
// for an action it does not know. Each action reads only the arguments it needs; the rest keep
// their defaults.
int Admin(rr::Store& store, const std::string& action, int limit, int offset, std::int32_t id,
          const std::string& name) {
  if (action == "list") {
    // Fields are separated by tabs with the name last, so scripts can split the line after the
    // second tab.
    for (const auto& p : store.List(limit, offset)) std::printf("%d\t%d\t%s\n", p.id, p.score, p.name.c_str());
    return 0;
  }
  if (action == "count") {
    // The cast makes the value match %lld whatever integer type Count returns.
    std::printf("%lld\n", static_cast<long long>(store.Count()));
    return 0;
  }
  if (action == "rename") {
    // The cleaned name is both stored and printed, so the operator sees the name as it was kept,
    // which may differ from what was typed.
    std::string clean = rr::CleanName(name);
    if (!store.Rename(id, clean)) {
      std::fprintf(stderr, "no player %d\n", id);
      return 1;
    }
    std::printf("%d renamed to \"%s\"\n", id, clean.c_str());
    return 0;
  }
  if (action == "delete") {
    if (!store.Remove(id)) {
      std::fprintf(stderr, "no player %d\n", id);
      return 1;
    }
    std::printf("%d deleted\n", id);
    return 0;
  }
  return 2;
}

}  // namespace

// Parses one set of options for two uses: the admin subcommand works on the store and exits,
// anything else starts the server. Both open the store named by --store. Errors after parsing are
// thrown and end in the handler at the bottom with status 1.
int main(int argc, char** argv) {
  CLI::App app{"Rung Rush score server"};
  std::string listen = "127.0.0.1:8080";
  std::string store = rr::DefaultStoreAddress();
  // The seed stays text because it holds either a number or the word "daily"; it is converted once
  // serving is certain.
  std::string keyFile, config, seed = "daily", tlsCert, tlsKey, webDir;
  int listSize = 100, threads = 0, listRefresh = 100, storeThreads = 4, queue = 512, perAddress = 64, hashDays = 30;
  double rateLimit = 20, newPlayers = 60, idleTimeout = 15, handshakeTimeout = 5;
  std::size_t maxBody = 4096;
  std::string durability = "normal";
  std::string replayGame = rr::DefaultReplayGame();
  int replayThreads = 2, replayQueue = 16;
  double replayLimit = 10;

  app.add_option("--listen", listen, "HOST:PORT to serve on (port 0 picks a free one)")->capture_default_str();
  app.add_option("--store", store, "sqlite:PATH or postgresql://...")->capture_default_str();
  app.add_option("--key-file", keyFile, "file holding the 15-character shared key (else RUNGRUSH_KEY, else --config)");
  // default_str changes the help text only. Without the option, config stays empty and LoadKey
  // receives the empty name.
  app.add_option("--config", config, "online config whose \"key\" is the default key")
      ->default_str(rr::DefaultConfigPath());
  app.add_option("--seed", seed, "fixed seed N, or \"daily\" for one per UTC day")->capture_default_str();
  app.add_option("--tls-cert", tlsCert, "PEM certificate chain; with --tls-key serves HTTPS");
  app.add_option("--tls-key", tlsKey, "PEM private key");
  app.add_option("--list-size", listSize,
                 "rows in the score list, at most " + std::to_string(rr::kMaxListSize) + " (the game reads up to 1 MiB)")
      ->capture_default_str()
      ->check(CLI::Range(1, rr::kMaxListSize));
  app.add_option("--list-refresh", listRefresh, "milliseconds a built list is served before it is rebuilt")
      ->capture_default_str()
      ->check(CLI::Range(0, 60000));
  app.add_option("--rate-limit", rateLimit, "requests per second per address, 0 for none")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--max-body", maxBody, "largest request body in bytes")->capture_default_str()->check(CLI::Range(64, 1 << 20));
  app.add_option("--web", webDir, "serve the browser game from this folder (scripts/web builds it) at /");
  app.add_option("--threads", threads, "network threads, 0 for one per usable CPU")->capture_default_str();
  app.add_option("--store-threads", storeThreads, "threads (and PostgreSQL connections) for store work")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--queue", queue, "store jobs that may wait; beyond it requests get 503 with Retry-After")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--idle-timeout", idleTimeout, "seconds a connection may wait between requests")
      ->capture_default_str()
      ->check(CLI::Range(0.05, 3600.0));
  app.add_option("--handshake-timeout", handshakeTimeout, "seconds a TLS connection has for its handshake")
      ->capture_default_str()
      ->check(CLI::Range(0.05, 600.0));
  app.add_option("--max-connections-per-address", perAddress, "open connections per client address, 0 for no limit")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--new-players-per-hour", newPlayers, "new players per client address and hour (bursts of a third)")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1e9));
  app.add_option("--hash-days", hashDays, "days a player's post hashes are remembered")
      ->capture_default_str()
      ->check(CLI::Range(1, 3650));
  // An empty default would leave a gap in the help, so "none" is shown there; the variable itself
  // stays empty.
  app.add_option("--replay-game", replayGame, "headless game that replays runs posted to /v1/runs (empty: none)")
      ->default_str(replayGame.empty() ? "none" : replayGame);
  app.add_option("--replay-threads", replayThreads, "runs replayed at once")->capture_default_str()->check(CLI::Range(1, 64));
  app.add_option("--replay-queue", replayQueue, "runs that may wait for a replay; beyond it 503")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000));
  app.add_option("--replay-time-limit", replayLimit, "seconds one replay may take")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 600.0));
  app.add_option("--durability", durability, "SQLite: \"normal\" syncs at checkpoints, \"full\" at every commit")
      ->capture_default_str()
      ->check(CLI::IsMember({"normal", "full"}));

  auto* admin = app.add_subcommand("admin", "list, rename and delete players");
  // Lets options of the main program follow the subcommand, as in "admin list --store
  // sqlite:x.db". It has to be set before the actions are added, since they inherit it when they
  // are made.
  admin->fallthrough();
  // Exactly one action must be named, which the lookup of its name below depends on.
  admin->require_subcommand(1);
  int limit = 100, offset = 0;
  // Bound to the id argument of both rename and delete. Only one of them can be parsed in a run,
  // so they do not overwrite each other.
  std::int32_t id = 0;
  std::string name;
  std::string action;
  auto* list = admin->add_subcommand("list", "players, best first: id, score, name");
  list->add_option("--limit", limit)->capture_default_str();
  list->add_option("--offset", offset)->capture_default_str();
  admin->add_subcommand("count", "number of players");
  auto* rename = admin->add_subcommand("rename", "set a player's name (cleaned as posted names are)");
  rename->add_option("id", id)->required();
  rename->add_option("name", name)->required();
  auto* remove = admin->add_subcommand("delete", "remove a player");
  remove->add_option("id", id)->required();

  CLI11_PARSE(app, argc, argv);

  try {
    if (admin->parsed()) {
      // Keeps informational messages quiet while an action prints its result.
      rr::Log::SetLevel(rr::LogLevel::Warning);
      // One thread is enough, since the action makes its store calls one after another.
      auto s = rr::OpenStore(store, 1);
      // The loop runs once, as the parser has made sure that one action is present.
      for (auto* sub : admin->get_subcommands()) action = sub->get_name();
      return Admin(*s, action, limit, offset, id, name);
    }

    rr::ServiceConfig service;
    // Loaded only for serving, so admin actions work without a key.
    service.key = rr::LoadKey(keyFile, config);
    service.listSize = listSize;
    service.listRefresh = std::chrono::milliseconds(listRefresh);
    service.storeThreads = storeThreads;
    service.queueLimit = static_cast<std::size_t>(queue);
    service.newPlayersPerHour = newPlayers;
    // A third of the hourly number: 60 gives a burst of 20. Below 3 per hour the third drops under
    // 1, and the floor keeps room for one whole player.
    service.newPlayersBurst = std::max(1.0, newPlayers / 3);
    service.hashDays = hashDays;
    service.replayGame = replayGame;
    service.replayThreads = replayThreads;
    service.replayQueue = static_cast<std::size_t>(replayQueue);
    // Multiplied before the cast, so fractions survive: 0.1 seconds becomes 100 milliseconds.
    // Casting first would give 0. The two connection timeouts below do the same.
    service.replayTimeLimit = std::chrono::milliseconds(static_cast<long long>(replayLimit * 1000));
    // With "daily" the service's seed is not touched. Text that is not a whole 32-bit number is
    // refused before the store is opened.
    if (seed != "daily") {
      auto fixed = rr::ParseInt32(seed);
      if (!fixed) throw std::runtime_error("--seed takes a 32-bit integer or \"daily\"");
      service.seed = *fixed;
    }
    rr::HttpServerOptions http;
    if (!rr::ParseListen(listen, http.host, http.port)) throw std::runtime_error("--listen takes HOST:PORT");
    http.tlsCert = tlsCert;
    http.tlsKey = tlsKey;
    http.maxBody = maxBody;
    http.rateLimit = rateLimit;
    // Twice the steady rate: 20 requests per second allow a burst of 40. A rate of 0, meaning no
    // limit, gives 0 here as well.
    http.rateBurst = rateLimit * 2;
    http.threads = threads;
    http.idleTimeout = std::chrono::milliseconds(static_cast<long long>(idleTimeout * 1000));
    http.handshakeTimeout = std::chrono::milliseconds(static_cast<long long>(handshakeTimeout * 1000));
    http.maxPerAddress = perAddress;

    // Declared outside the if because http.web keeps a pointer to it. It has to live until the
    // server, made further down, is gone.
    std::optional<rr::WebFiles> web;
    if (!webDir.empty()) {
      web.emplace(webDir);
      http.web = &*web;
    }

    // rfind with start 0 matches only at the beginning, so this is a prefix test. Addresses
    // without the prefix are logged just as "postgresql", because a full address can contain a
    // password.
    bool shared = store.rfind("sqlite:", 0) != 0;
    auto s = rr::OpenStore(store, storeThreads, durability == "full");
    rr::Log::Info(rr::Str("store ", shared ? "postgresql" : store, shared ? "" : ", durability " + durability,
                          ", seed ", seed, ", list of ", listSize));
    if (web) rr::Log::Info(rr::Str("browser game from ", webDir));
    // The service works on the store and the server on the service, so they are made in this order
    // and destroyed in reverse.
    rr::ScoreService scores(*s, service);
    rr::HttpServer server(scores, http);
    // Start comes before Run, and Run holds this thread until serving ends.
    server.Start();
    server.Run();
    scores.Stop();  // answers what the store threads still hold before the loops go
    return 0;
  } catch (const std::exception& e) {
    rr::Log::Error(e.what());
    return 1;
  }
}
