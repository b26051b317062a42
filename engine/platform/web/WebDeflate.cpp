// Deflate by the browser's CompressionStream("deflate"), which writes zlib's
// format: asynchronous, so the game polls the result's `done` like a request's.
#include <emscripten.h>

#include <cstddef>
#include <unordered_map>

#include "engine/net/Deflate.h"

namespace rr {
namespace {

// Deflations under way by serial: one whose owner let go is dropped on arrival.
std::unordered_map<unsigned, std::weak_ptr<Deflation>>& Pending() {
  static std::unordered_map<unsigned, std::weak_ptr<Deflation>> pending;
  return pending;
}
unsigned nextSerial = 1;

// The page copies the input at once; its answer comes through rr_web_deflated_*.
EM_JS(int, rr_web_deflate_start, (unsigned serial, const char* data, int size), {
  if (typeof CompressionStream === 'undefined' || typeof Response === 'undefined' || typeof Blob === 'undefined') {
    return 0;
  }
  var input = HEAPU8.slice(data, data + size);
  new Response(new Blob([input]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer().then(
    function(buffer) {
      var out = new Uint8Array(buffer);
      var at = _rr_web_deflated_room(serial, out.length);
      if (at) HEAPU8.set(out, at);
      _rr_web_deflated_end(serial, at ? 1 : 0);
    },
    function() { _rr_web_deflated_end(serial, 0); });
  return 1;
});

}  // namespace

std::shared_ptr<Deflation> StartDeflate(const std::string& bytes) {
  auto d = std::make_shared<Deflation>();
  const unsigned serial = nextSerial++;
  if (!rr_web_deflate_start(serial, bytes.data(), static_cast<int>(bytes.size()))) {
    d->done = true;
    return d;
  }
  Pending()[serial] = d;
  return d;
}

}  // namespace rr

extern "C" {

// Room for the deflated bytes; 0 when nobody waits for them any more.
EMSCRIPTEN_KEEPALIVE char* rr_web_deflated_room(unsigned serial, int size) {
  auto it = rr::Pending().find(serial);
  std::shared_ptr<rr::Deflation> d = it == rr::Pending().end() ? nullptr : it->second.lock();
  if (!d || size <= 0) return nullptr;  // a zlib stream is never empty
  d->bytes.resize(static_cast<std::size_t>(size));
  return d->bytes.data();
}

EMSCRIPTEN_KEEPALIVE void rr_web_deflated_end(unsigned serial, int ok) {
  auto it = rr::Pending().find(serial);
  if (it == rr::Pending().end()) return;
  if (std::shared_ptr<rr::Deflation> d = it->second.lock()) {
    d->ok = ok != 0;
    d->done = true;
  }
  rr::Pending().erase(it);
}

}  // extern "C"
