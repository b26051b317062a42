/*
 * Each draw loads one stream's saved state into the shared generator, takes a value and stores the
 * advanced state back. Names are resolved to a stream first, and a reset rewinds the five drawing
 * states together.
 */
#include "game/RandomStreams.h"

namespace rr {

const char* StreamName(Stream stream) {
  switch (stream) {
    case Stream::Chunk: return "Chunk";
    case Stream::Ladder: return "Ladder";
    case Stream::Coin: return "Coin";
    case Stream::Low: return "Low";
    case Stream::Misc: break;
  }
  return "Misc";
}

float RandomStreams::RandomThread(Stream stream) {
  Random::State* s = &miscState;
  switch (stream) {
    case Stream::Chunk: s = &chunkState; break;
    case Stream::Ladder: s = &ladderState; break;
    case Stream::Coin: s = &coinState; break;
    case Stream::Low: s = &lowState; break;
    case Stream::Misc: break;
  }
  // The shared generator is left on the stream just used, on purpose: direct
  // users of it continue from there.
  Random::SetState(*s);
  const float v = Random::Value();
  *s = Random::GetState();
  return v;
}

// Matching is exact and case-sensitive, so "coin" draws from the misc stream, not the coin one.
float RandomStreams::RandomThread(const std::string& type) {
  for (Stream s : {Stream::Chunk, Stream::Ladder, Stream::Coin, Stream::Low}) {
    if (type == StreamName(s)) return RandomThread(s);
  }
  return RandomThread(Stream::Misc);
}

// All five restart from one state, so right after a reset the first draw of each stream gives the
// same value.
void RandomStreams::ResetStreams() {
  chunkState = startState;
  ladderState = startState;
  coinState = startState;
  lowState = startState;
  miscState = startState;
}

}  // namespace rr
