#include "engine/net/Deflate.h"

namespace rr {

// The desktop build deflates with zlib where it encodes (RunRecord).
std::shared_ptr<Deflation> StartDeflate(const std::string&) {
  auto d = std::make_shared<Deflation>();
  d->done = true;
  return d;
}

}  // namespace rr
