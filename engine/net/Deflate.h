#pragma once
// zlib-format deflate for a build without zlib (the browser): the page's
// CompressionStream("deflate") does it between frames. The desktop deflates with
// zlib itself (RunRecord) and has none of this.
#include <memory>
#include <string>

namespace rr {

struct Deflation {
  bool done = false;  // set when it has ended, either way
  bool ok = false;    // `bytes` holds the zlib stream
  std::string bytes;
};

// Starts deflating `bytes`; ends at once, not ok, where there is no deflater.
std::shared_ptr<Deflation> StartDeflate(const std::string& bytes);

}  // namespace rr
