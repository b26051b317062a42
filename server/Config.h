#pragma once
// Where the server finds its shared key: --key-file, then RUNGRUSH_KEY, then the
// "key" of the repository's online config that the game reads as well.
#include <string>

namespace rr {

constexpr std::size_t kKeyLength = 15;

// config/online.json of the game's assets, found from the binary's location
// (installed beside it, or a checkout's assets folder above a build tree).
std::string DefaultConfigPath();

// Returns the key or throws std::runtime_error with a message for the operator.
std::string LoadKey(const std::string& keyFile, const std::string& configPath);

}  // namespace rr
