/*
 * Lays out the ladder's rows 0.5 apart using two segment templates.
 */
#include "ladders/ReverseLadder.h"

namespace rr {

void ReverseLadder::Spawn() {
  SpawnRows(0.5f, {topSeg, "Top"}, {bottomSeg, "Bot"});
}

}  // namespace rr
