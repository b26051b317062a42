// Fills a store with players and writes valid score posts for wrk to replay.
//   server_bench_prep STORE PLAYERS KEY POSTS_FILE POST_COUNT
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/Protocol.h"
#include "server/Store.h"

namespace {

// Draws a random id from 1 to 2147483647. Masking the top bit keeps it non-negative, and zero is
// drawn again: 0x80000005 becomes 5, while 0x80000000 becomes 0 and is rejected.
std::int32_t DrawId() {
  std::uint32_t v = 0;
  do {
    RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
    v &= 0x7FFFFFFFu;
  } while (v == 0);
  return static_cast<std::int32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s STORE PLAYERS KEY POSTS_FILE POST_COUNT\n", argv[0]);
    return 2;
  }
  std::string key = argv[3];
  int players = std::atoi(argv[2]), posts = std::atoi(argv[5]);
  try {
    auto store = rr::OpenStore(argv[1], 1);
    std::vector<rr::ScorePost> batch;
    for (int i = 0; i < players; ++i) {
      rr::ScorePost p;
      p.name = "player" + std::to_string(i);
      // Scatters the scores of neighbouring players: player 1 gets 7919, and player 127 wraps
      // round to 5710.
      p.score = (i * 7919) % 1000003;
      std::string score = std::to_string(p.score);
      p.hash = rr::Md5Hex(p.name + score + key);
      p.nameLength = static_cast<std::int32_t>(p.name.size());
      p.newTokenHash = rr::Sha256Hex(p.name);
      batch.push_back(p);
      // The second condition sends the last, partly filled batch: 2500 players go as 1000, 1000
      // and 500.
      if (batch.size() == 1000 || i + 1 == players) {
        for (const auto& r : store->PostBatch(batch, &DrawId)) {
          if (r.outcome == rr::PostOutcome::Failed) throw std::runtime_error(r.error);
        }
        batch.clear();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // New players' first posts: every answered one adds exactly one row.
  std::ofstream out(argv[4]);
  for (int i = 0; i < posts; ++i) {
    // The prefix differs from the stored players' names, so none of these posts meets an existing
    // row from the fill above. Scores repeat after 50000 posts.
    std::string name = "bench" + std::to_string(i), score = std::to_string(i % 50000);
    out << "name=" << name << "&score=" << score << "&hash=" << rr::Md5Hex(name + score + key) << "&id=-1&ver=0\n";
  }
  return out ? 0 : 1;
}
