#pragma once
// Turns the current chunk into coin chances (the summed risk of each cell and its
// neighbours) and hangs a column of coins below some newly spawned ladders.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "ladders/LadderGenerator.h"

namespace rr {

class Ladder;

// Editor values (scene data "CoinGenerator"); the defaults are the shipped data's.
struct CoinGeneratorValues {
  float slowRisk = 0.02f;
  float medRisk = 0.03f;
  float fastRisk = 0.05f;
  float snakeRisk = 0.09f;
  float boostRisk = 0.06f;
  float revRisk = 0.1f;
  float followRisk = 0.1f;
  template <class F>
  void Fields(F&& f) {
    f("slowRisk", slowRisk);
    f("medRisk", medRisk);
    f("fastRisk", fastRisk);
    f("snakeRisk", snakeRisk);
    f("boostRisk", boostRisk);
    f("revRisk", revRisk);
    f("followRisk", followRisk);
  }
};

class CoinGenerator : public Component, public CoinGeneratorValues {
 public:
  CoinGenerator();

  TemplateRef coin;

  void SetCoinChunk(const ChunkGrid& ladderChunk);
  // Row i, column j of the current chunk, the new ladder and its cell code.
  void SpawnCoin(int i, int j, Ladder& l, float t);

  float Chance(int i, int j) const;

 private:
  float GetRisk(int t) const;
  std::vector<std::vector<float>> coinChunk;
};

}  // namespace rr
