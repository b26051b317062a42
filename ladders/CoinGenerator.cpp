/*
 * Scores the current chunk by how risky each cell's surroundings are, then uses that score as the
 * probability of hanging coins below a ladder. SetCoinChunk must run for a chunk before SpawnCoin
 * is asked about its ladders, since until then the chances are zero or those of the previous
 * chunk. The coins are children of the generator's object, not of the ladder, and get the ladder's
 * speed to travel at.
 */
#include "ladders/CoinGenerator.h"

#include <array>
#include <cstddef>

#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "game/RandomStreams.h"
#include "ladders/Coin.h"
#include "ladders/Ladder.h"

namespace rr {

namespace {
constexpr int kRows = LadderGenerator::NUM_ROWS;
constexpr int kCols = LadderGenerator::NUM_COLS;
}  // namespace

CoinGenerator::CoinGenerator() : coinChunk(kRows) {}

float CoinGenerator::GetRisk(int t) const {
  switch (t) {
    case LadderGenerator::SLOW: return slowRisk;
    case LadderGenerator::MEDIUM: return medRisk;
    case LadderGenerator::FAST: return fastRisk;
    case LadderGenerator::SLIDE_UP: return boostRisk;
    case LadderGenerator::SNAKE: return snakeRisk;
    case LadderGenerator::REVERSE: return revRisk;
    // Any code without a case above counts as followRisk.
    default: return followRisk;
  }
}

void CoinGenerator::SetCoinChunk(const ChunkGrid& ladderChunk) {
  // Null outside the chunk, so border cells sum fewer neighbours. With slowRisk 0.02 everywhere,
  // an inner cell gets 9 * 0.02 = 0.18 and a corner 4 * 0.02 = 0.08.
  auto cell = [&](int r, int c) -> const int* {
    if (r < 0 || r >= static_cast<int>(ladderChunk.size())) return nullptr;
    const auto& row = ladderChunk[static_cast<size_t>(r)];
    if (c < 0 || c >= static_cast<int>(row.size()) || c >= kCols) return nullptr;
    return &row[static_cast<size_t>(c)];
  };
  for (int i = 0; i < kRows; ++i) {
    std::vector<float>& row = coinChunk[static_cast<size_t>(i)];
    row.resize(kCols);  // in place after the first chunk
    for (int j = 0; j < kCols; ++j) {
      float sum = 0;
      for (int r = i - 1; r <= i + 1; ++r) {
        for (int c = j - 1; c <= j + 1; ++c) {
          if (const int* v = cell(r, c)) sum += GetRisk(*v);
        }
      }
      row[static_cast<size_t>(j)] = sum;
    }
  }
}

float CoinGenerator::Chance(int i, int j) const {
  if (i < 0 || i >= kRows || j < 0 || j >= kCols) return 0;
  const auto& row = coinChunk[static_cast<size_t>(i)];
  return static_cast<size_t>(j) < row.size() ? row[static_cast<size_t>(j)] : 0.0f;
}

void CoinGenerator::SpawnCoin(int i, int j, Ladder& l, float t) {
  // Drawn before the chance is looked up, so every call advances the coin stream by exactly one,
  // whether or not coins appear.
  const float r = RandomStreams::RandomThread(Stream::Coin);
  if (r >= Chance(i, j)) return;
  // Kept for the codes not tested below, which get the longest column.
  int v = 50;
  float s = 1.4f;
  using G = LadderGenerator;
  auto is = [t](int code) { return t == static_cast<float>(code); };  // t: the cell code
  if (is(G::SLOW) || is(G::SLIDE_UP)) {
    v = 10;
    s = 0.6f;
  } else if (is(G::MEDIUM)) {
    v = 20;
    s = 0.8f;
  } else if (is(G::FAST)) {
    v = 30;
    s = 1.0f;
  } else if (is(G::SNAKE)) {
    v = 40;
    s = 1.2f;
  }
  const float ly = l.transform().position().y;
  std::array<int, 5> values{};  // 50 down to 10 at most
  size_t placed = 0;
  // Values fall by 10 and scales by 0.2 down the column: a FAST ladder gives 30, 20, 10 at scales
  // 1.0, 0.8, 0.6, placed 1, 2.6 and 4.2 below the ladder's root.
  for (int k = 0; v >= 10; ++k) {
    const glm::vec3 at(LadderGenerator::ColumnX(j), ly - 1 - 1.6f * static_cast<float>(k), -1.1f);
    GameObject* o = scene().Clone(coin, at, glm::quat(1, 0, 0, 0), &gameObject());
    if (!o) break;
    if (Coin* c = o->GetComponent<Coin>()) {
      c->vely = l.speed;
      c->value = v;
    }
    o->transform().SetLocalScale(glm::vec3(s));
    values[placed++] = v;
    v -= 10;
    s -= 0.2f;
  }
  if (Trace* tr = scene().services.trace; tr && placed > 0) {
    const std::vector<int> list(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(placed));
    tr->Event(scene(), "coins").Int("col", j).Int("row", i).IntList("values", list);
  }
}

}  // namespace rr
