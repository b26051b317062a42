#pragma once
// Shared by the store back ends only; not part of the server's public face.
#include <memory>
#include <string>

#include "server/Store.h"

namespace rr {

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, bool durableCommits);
std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo, int connections);

// `bytes` random bytes from the system's CSPRNG as lower-case hex.
std::string RandomHex(int bytes);
// Equal-length comparison whose time does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace rr
