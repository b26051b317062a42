#pragma once
// The version of the game's simulation: whatever changes what a seed and a list of
// inputs play out to (rules, tuning, generation) raises it, so that a score server
// replays a run with the simulation it was played on or refuses it.
namespace rr {

constexpr int kSimulationVersion = 1;

}  // namespace rr
