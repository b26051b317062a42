#pragma once
// Plays posted runs again: the game's own simulation, headless, from the run's
// seed and inputs, in a few worker threads behind a bounded queue. Each replay is
// a child process of the headless game with a time limit, so a hostile run can
// neither take the server down nor run for ever.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "server/StorePool.h"

namespace rr {

struct ReplayResult {
  enum class Kind { Played, Refused, Failed } kind = Kind::Failed;
  std::int32_t score = 0;  // the last death's score, whole points, when Played
  std::string why;         // for Refused and Failed
};

// How a client's seed came: it drew from `before` (its stored seed) until its
// seed answer came in `step`; step -1: the run's seed from the start.
struct SeedAnswer {
  std::int32_t before = 0;
  int step = -1;
};

class RunReplayer {
 public:
  // `game`: the headless game binary; its simulation version is asked at once.
  RunReplayer(std::string game, int threads, std::size_t queueLimit, std::chrono::milliseconds timeLimit);

  // The simulation version the game replays; -1 when there is no usable game.
  int simulationVersion() const { return version_; }

  using Done = std::function<void(ReplayResult)>;
  // Replays on a worker; false (and `done` left as it was) when the queue is full.
  // `inputs`: the --input text, or a binary run record when `record` (decoded on
  // the worker, so a queued run holds only its compact bytes).
  bool TrySubmit(std::int32_t seed, SeedAnswer answer, std::string inputs, bool record, Done&& done);
  void Stop() { pool_.Stop(); }

  // Most steps a run may last (30 minutes of play); a run's last input plus a
  // minute for the fall bounds it further.
  static constexpr int kMaxSteps = 30 * 60 * 60;

 private:
  ReplayResult Replay(std::int32_t seed, SeedAnswer answer, const std::string& inputs, bool record) const;

  std::string game_;
  int version_ = -1;
  std::chrono::milliseconds timeLimit_;
  StorePool pool_;
};

// The game binary beside this program's own, if there is one.
std::string DefaultReplayGame();

}  // namespace rr
