/*
 * Turns a seed into four mixed words and steps them; the same state and calls give the same
 * sequence, so the number and order of draws matter.
 */
#include "engine/core/Random.h"

namespace rr {
namespace {
constexpr uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
}  // namespace

Random::State Random::StateFromSeed(int32_t seed) {
  State st;
  uint32_t x = static_cast<uint32_t>(seed);
  for (int i = 0; i < 4; ++i) {
    x += 0x9E3779B9u;
    uint32_t z = x;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    z = z ^ (z >> 16);
    st.s[i] = z;
  }
  if (st.s[0] == 0 && st.s[1] == 0 && st.s[2] == 0 && st.s[3] == 0) st.s[0] = 1;
  return st;
}

uint32_t Random::Next(State& state) {
  auto& s = state.s;
  const uint32_t result = Rotl(s[1] * 5u, 7) * 9u;
  const uint32_t t = s[1] << 9;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 11);
  return result;
}

float Random::Value(State& state) {
  // A float holds 24 bits exactly, so the largest draw divides to exactly 1.
  return static_cast<float>(Next(state) >> 8) / 16777215.0f;
}

int Random::Range(State& state, int min, int max) {
  // An empty range draws nothing and leaves the state as it was.
  if (max <= min) return min;
  // Widened because max - min can overflow an int.
  const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(max) - min);
  return static_cast<int>(static_cast<int64_t>(min) + Next(state) % span);
}

}  // namespace rr
