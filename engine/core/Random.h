#pragma once
// The process-wide random generator. Every platform and tool must see the same
// worlds, so this is our own xoshiro128** with a splitmix-style seeding, not the
// standard library's engines or distributions.
#include <array>
#include <cstdint>

namespace rr {

class Random {
 public:
  struct State {
    std::array<uint32_t, 4> s{};
    bool operator==(const State&) const = default;
  };

  // Seeds from a signed 32-bit seed; never yields the all-zero state.
  static State StateFromSeed(int32_t seed);
  // Advances a state and returns the next 32-bit output.
  static uint32_t Next(State& state);
  // Uniform in [0, 1], both ends reachable.
  static float Value(State& state);
  // Uniform integer in [min, max); min when max <= min.
  static int Range(State& state, int min, int max);

  // The single shared generator of the process.
  static void InitState(int32_t seed) { shared_ = StateFromSeed(seed); }
  static State GetState() { return shared_; }
  static void SetState(const State& state) { shared_ = state; }
  static float Value() { return Value(shared_); }
  static int Range(int min, int max) { return Range(shared_, min, max); }
  static float Range(float min, float max) { return min + (max - min) * Value(shared_); }

 private:
  static inline State shared_ = StateFromSeed(0);
};

}  // namespace rr
