#pragma once
// Where a program finds its assets: from its own location, never from a path
// compiled in at build time, so a copied or installed tree works anywhere.
#include <string>
#include <string_view>

namespace rr {

// The folder of the running binary; empty when the platform cannot tell.
std::string ExecutableDir();

// The first assets folder holding `marker` (e.g. "scenes/main.json"): the
// installed one (<prefix>/share/rungrush beside <prefix>/bin), then an "assets"
// folder in the binary's folder or any folder above it (a build inside a
// checkout), then "assets" in the working folder. Empty when none has it;
// `looked` (when given) then says where the search went, for the error message.
std::string FindAssets(std::string_view marker, std::string* looked = nullptr);

}  // namespace rr
