// Where clang (and libFuzzer) is missing: runs every file named on the command
// line, or in the folders named, then random mutations of them for
// -max_total_time=N seconds (default 10). Exits non-zero at the first finding,
// like libFuzzer, by way of abort() or a sanitizer.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0) {
      seconds = std::stod(arg.substr(16));
      continue;
    }
    if (arg[0] == '-') continue;  // other libFuzzer flags mean nothing here
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::directory_iterator(arg)) files.push_back(e.path());
    } else {
      files.push_back(arg);
    }
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      corpus.push_back(text.str());
    }
  }
  if (corpus.empty()) corpus.push_back("");
  for (const auto& c : corpus) LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());

  std::mt19937_64 rng(std::random_device{}());
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string input = corpus[rng() % corpus.size()];
    for (int edits = 1 + static_cast<int>(rng() % 8); edits > 0; --edits) {
      std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
      switch (rng() % 4) {
        case 0:  // flip a byte
          if (!input.empty()) input[at % input.size()] = static_cast<char>(rng());
          break;
        case 1:  // insert a byte
          input.insert(at, 1, static_cast<char>(rng()));
          break;
        case 2:  // drop a run
          if (!input.empty()) input.erase(at % input.size(), 1 + rng() % 8);
          break;
        default:  // splice in a piece of another input
          const std::string& other = corpus[rng() % corpus.size()];
          if (!other.empty()) input.insert(at, other.substr(rng() % other.size(), 1 + rng() % 16));
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++runs;
  }
  std::printf("plain driver: %llu inputs in %.0f s, no finding\n", static_cast<unsigned long long>(runs), seconds);
  return 0;
}
