#pragma once
// The seeded random streams every player on a seed shares. Each stream is a
// saved copy of the shared generator's state, so draws for ladders never shift
// the draws for coins. The game manager owns them (GameManager::RandomThread);
// generators and effects include only this header.
#include <string>

#include "engine/core/Random.h"

namespace rr {

enum class Stream { Chunk, Ladder, Coin, Low, Misc };

// The name RandomThread takes for each stream ("Chunk", ..., "Misc").
const char* StreamName(Stream stream);

struct RandomStreams {
  // startState is never drawn from; the other five are reset to it at every run start.
  static inline Random::State startState{};
  static inline Random::State chunkState{};
  static inline Random::State ladderState{};
  static inline Random::State coinState{};
  static inline Random::State lowState{};
  static inline Random::State miscState{};

  // One draw in [0, 1] from the stream.
  static float RandomThread(Stream stream);
  // The same by name: "Chunk", "Ladder", "Coin", "Low"; any other text draws
  // from the misc stream.
  static float RandomThread(const std::string& type);
  // Copies startState into the five drawing streams.
  static void ResetStreams();
};

}  // namespace rr
