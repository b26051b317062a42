#include "engine/input/RunRecord.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "engine/input/Input.h"
#include "engine/input/InputRecorder.h"
#include "engine/input/InputScript.h"

#if RR_HAVE_ZLIB
#include <zlib.h>
#endif

namespace rr {
namespace {

constexpr unsigned char kPlain = 1, kDeflated = 2;
enum Kind : unsigned {
  kArrowDown = 0,  // 0-3, then the ups 4-7
  kArrowUp = 4,
  kKeyDown = 8,
  kKeyUp = 9,
  kTouchDown = 10,
  kTouchMove = 11,
  kTouchUp = 12,
  kMoveSameFinger = 13,
  kText = 14,
  kApplication = 15,
};
constexpr Key kArrows[] = {Key::Left, Key::Right, Key::Up, Key::Down};
constexpr std::size_t kMaxFingers = 64;
constexpr float kWholeLimit = 16777216.0f;  // 2^24: floats above it skip whole numbers

struct Finger {
  float x = 0, y = 0, vx = 0, vy = 0;
};

bool Whole(float v) { return std::isfinite(v) && std::fabs(v) < kWholeLimit && v == std::floor(v); }

std::uint64_t Zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t Unzigzag(std::uint64_t u) { return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1); }

void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void PutCoord(std::string& out, float v, float guess) {
  if (Whole(v) && Whole(guess)) {
    PutVarint(out, Zigzag(static_cast<std::int64_t>(v) - static_cast<std::int64_t>(guess)) << 1);
    return;
  }
  out += '\x01';
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Reads a record's bytes; the first fault ends it and names itself.
struct Reader {
  std::string_view in;
  std::size_t at = 0;
  std::string error;

  bool Fail(std::string why) {
    if (error.empty()) error = std::move(why) + " at byte " + std::to_string(at);
    return false;
  }
  bool Byte(unsigned& b) {
    if (at >= in.size()) return Fail("record ends inside an event");
    b = static_cast<unsigned char>(in[at++]);
    return true;
  }
  // At most 35 bits: more than any field here may hold.
  bool Varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift <= 28; shift += 7) {
      unsigned b = 0;
      if (!Byte(b)) return false;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return Fail("number too long");
  }
  bool Coord(float guess, float& v) {
    std::uint64_t u;
    if (!Varint(u)) return false;
    if (u & 1) {
      if (u != 1) return Fail("bad coordinate");
      std::uint32_t bits = 0;
      for (int i = 0; i < 4; ++i) {
        unsigned b = 0;
        if (!Byte(b)) return false;
        bits |= static_cast<std::uint32_t>(b) << (8 * i);
      }
      std::memcpy(&v, &bits, 4);
      return std::isfinite(v) || Fail("coordinate is not a number");
    }
    if (!Whole(guess)) return Fail("whole-pixel coordinate after a fractional one");
    const std::int64_t d = Unzigzag(u >> 1);
    if (d <= -2 * static_cast<std::int64_t>(kWholeLimit) || d >= 2 * static_cast<std::int64_t>(kWholeLimit))
      return Fail("coordinate out of range");
    v = guess + static_cast<float>(d);
    return Whole(v) || Fail("coordinate out of range");
  }
};

#if RR_HAVE_ZLIB
std::optional<std::string> Deflate(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

// Never more than `limit` bytes out, whatever the stream claims.
std::optional<std::string> Inflate(std::string_view in, std::size_t limit, std::string& error) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "cannot inflate";
    return std::nullopt;
  }
  std::string out;
  char chunk[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    if (out.size() > limit) {
      error = "record inflates past " + std::to_string(limit) + " bytes";
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream stops short
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!error.empty()) return std::nullopt;
  if (!whole) {
    error = rc == Z_STREAM_END ? "bytes after the deflated record" : "broken deflated record";
    return std::nullopt;
  }
  return out;
}
#endif

}  // namespace

bool RunRecord::CanCompress() { return RR_HAVE_ZLIB != 0; }

std::optional<std::string> RunRecord::FromText(const std::string& text, bool compress, std::string& error) {
  std::optional<InputScript> script = InputScript::Parse(text, error);
  if (!script) return std::nullopt;
  std::string out;
  int step = 0;
  int lastFinger = 0;
  bool anyFinger = false;
  float lastX = 0, lastY = 0;
  std::map<int, Finger> fingers;
  for (const InputScript::Event& e : script->events()) {
    unsigned kind = 0;
    using T = InputScript::Event::Type;
    int arrow = -1;
    for (int i = 0; i < 4; ++i)
      if (kArrows[i] == e.key) arrow = i;
    switch (e.type) {
      case T::KeyDown: kind = arrow >= 0 ? kArrowDown + static_cast<unsigned>(arrow) : kKeyDown; break;
      case T::KeyUp: kind = arrow >= 0 ? kArrowUp + static_cast<unsigned>(arrow) : kKeyUp; break;
      case T::TouchDown: kind = kTouchDown; break;
      case T::TouchMove: kind = anyFinger && e.finger == lastFinger ? kMoveSameFinger : kTouchMove; break;
      case T::TouchUp: kind = kTouchUp; break;
      case T::Text: kind = kText; break;
      case T::Pause:
      case T::Resume:
      case T::Screen: kind = kApplication; break;
    }
    if (e.type == T::Text && e.text.empty()) {
      error = "empty text event";
      return std::nullopt;
    }
    const int delta = e.frame - step;
    step = e.frame;
    out += static_cast<char>((kind << 4) | static_cast<unsigned>(delta < 15 ? delta : 15));
    if (delta >= 15) PutVarint(out, static_cast<std::uint64_t>(delta - 15));
    if (kind == kKeyDown || kind == kKeyUp) PutVarint(out, static_cast<std::uint64_t>(e.key));
    if (kind == kApplication) out += e.type == T::Pause ? '\x01' : (e.type == T::Screen ? '\x02' : '\x00');
    if (e.type == T::Screen) {
      PutVarint(out, static_cast<std::uint64_t>(e.screen.x));
      PutVarint(out, static_cast<std::uint64_t>(e.screen.y));
    }
    if (kind == kText) {
      // Longer text goes as several events in the step; each piece begins with
      // a whole character that is no space, as the text form needs.
      std::string_view rest = e.text;
      while (!rest.empty()) {
        std::size_t cut = rest.size();
        if (cut > kMaxText) {
          cut = kMaxText;
          while (cut > 1 && ((static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80 || rest[cut] == ' ')) --cut;
        }
        if (rest.data() != e.text.data()) out += static_cast<char>(kText << 4);
        PutVarint(out, cut);
        out.append(rest.substr(0, cut));
        rest.remove_prefix(cut);
      }
    }
    if (e.type == T::TouchDown || e.type == T::TouchMove || e.type == T::TouchUp) {
      if (kind != kMoveSameFinger) PutVarint(out, Zigzag(e.finger));
      Finger& f = fingers[e.finger];
      float gx = f.x, gy = f.y;
      if (e.type == T::TouchDown) gx = lastX, gy = lastY;
      if (e.type == T::TouchMove) gx = f.x + f.vx, gy = f.y + f.vy;
      PutCoord(out, e.position.x, gx);
      PutCoord(out, e.position.y, gy);
      f.vx = e.type == T::TouchDown ? 0 : e.position.x - f.x;
      f.vy = e.type == T::TouchDown ? 0 : e.position.y - f.y;
      f.x = e.position.x, f.y = e.position.y;
      lastX = f.x, lastY = f.y;
      lastFinger = e.finger;
      anyFinger = true;
    }
  }
#if RR_HAVE_ZLIB
  if (compress) {
    if (std::optional<std::string> packed = Deflate(out)) return static_cast<char>(kDeflated) + *packed;
  }
#else
  (void)compress;
#endif
  return static_cast<char>(kPlain) + out;
}

std::optional<std::string> RunRecord::ToText(std::string_view record, const RunRecordLimits& limits,
                                             std::string& error) {
  if (record.empty()) {
    error = "empty record";
    return std::nullopt;
  }
  std::string inflated;
  std::string_view events = record.substr(1);
  if (static_cast<unsigned char>(record[0]) == kDeflated) {
#if RR_HAVE_ZLIB
    std::optional<std::string> plain = Inflate(events, limits.maxInflated, error);
    if (!plain) return std::nullopt;
    inflated = std::move(*plain);
    events = inflated;
#else
    error = "deflated records are not read here";
    return std::nullopt;
#endif
  } else if (static_cast<unsigned char>(record[0]) != kPlain) {
    error = "unknown record format " + std::to_string(static_cast<unsigned char>(record[0]));
    return std::nullopt;
  }

  Reader r;
  r.in = events;
  int frameBefore = 0;  // the recorder stamps the step after its counter
  InputRecorder out;
  out.frameCount = &frameBefore;
  int step = 0;
  int lastFinger = 0;
  bool anyFinger = false;
  float lastX = 0, lastY = 0;
  std::map<int, Finger> fingers;
  auto fail = [&] {
    error = r.error;
    return std::nullopt;
  };
  while (r.at < events.size()) {
    if (out.events() >= limits.maxEvents) {
      r.Fail("more than " + std::to_string(limits.maxEvents) + " events");
      return fail();
    }
    unsigned tag = 0;
    r.Byte(tag);
    const unsigned kind = tag >> 4;
    std::uint64_t delta = tag & 15;
    if (delta == 15) {
      std::uint64_t more;
      if (!r.Varint(more)) return fail();
      delta += more;
    }
    if (delta > static_cast<std::uint64_t>(limits.maxStep - step)) {
      r.Fail("event past step " + std::to_string(limits.maxStep));
      return fail();
    }
    step += static_cast<int>(delta);
    if (step < 1) {
      r.Fail("event before the first step");
      return fail();
    }
    frameBefore = step - 1;
    if (kind < kKeyDown) {
      out.Key(kind < kArrowUp, KeyName(kArrows[kind & 3]));
    } else if (kind == kKeyDown || kind == kKeyUp) {
      std::uint64_t code;
      if (!r.Varint(code)) return fail();
      if (code >= static_cast<std::uint64_t>(Key::Other)) {
        r.Fail("unknown key " + std::to_string(code));
        return fail();
      }
      out.Key(kind == kKeyDown, KeyName(static_cast<Key>(code)));
    } else if (kind == kText) {
      std::uint64_t size;
      if (!r.Varint(size)) return fail();
      if (size < 1 || size > kMaxText || size > events.size() - r.at) {
        r.Fail("bad text length");
        return fail();
      }
      std::string_view text = events.substr(r.at, size);
      for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '#' || c == 0x7F) {
          r.Fail("control character in text");
          return fail();
        }
      }
      r.at += size;
      out.Text(text);
    } else if (kind >= kTouchDown && kind <= kMoveSameFinger) {
      int finger = lastFinger;
      if (kind == kMoveSameFinger) {
        if (!anyFinger) {
          r.Fail("move of no finger");
          return fail();
        }
      } else {
        std::uint64_t u;
        if (!r.Varint(u)) return fail();
        const std::int64_t f = Unzigzag(u);
        if (f < INT32_MIN || f > INT32_MAX) {
          r.Fail("finger out of range");
          return fail();
        }
        finger = static_cast<int>(f);
      }
      if (!fingers.count(finger) && fingers.size() >= kMaxFingers) {
        r.Fail("more than " + std::to_string(kMaxFingers) + " fingers");
        return fail();
      }
      Finger& fs = fingers[finger];
      const bool down = kind == kTouchDown, move = kind == kTouchMove || kind == kMoveSameFinger;
      float gx = fs.x, gy = fs.y;
      if (down) gx = lastX, gy = lastY;
      if (move) gx = fs.x + fs.vx, gy = fs.y + fs.vy;
      float x, y;
      if (!r.Coord(gx, x) || !r.Coord(gy, y)) return fail();
      out.Touch(down ? "down" : (move ? "move" : "up"), finger, {x, y});
      fs.vx = down ? 0 : x - fs.x;
      fs.vy = down ? 0 : y - fs.y;
      fs.x = x, fs.y = y;
      lastX = x, lastY = y;
      lastFinger = finger;
      anyFinger = true;
    } else {
      unsigned what = 0;
      if (!r.Byte(what)) return fail();
      if (what == 2) {
        std::uint64_t w, h;
        if (!r.Varint(w) || !r.Varint(h)) return fail();
        if (w < 1 || h < 1 || w > 16384 || h > 16384) {
          r.Fail("bad screen size");
          return fail();
        }
        out.Screen(static_cast<int>(w), static_cast<int>(h));
      } else if (what <= 1) {
        out.ApplicationPause(what == 1);
      } else {
        r.Fail("bad application event");
        return fail();
      }
    }
  }
  return out.text();
}

std::string RunRecord::Base64Url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> RunRecord::FromBase64Url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t v = 0;
  int bits = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '-') d = 62;
    else if (c == '_') d = 63;
    else return std::nullopt;
    v = (v << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  if (bits > 0 && (v & ((1u << bits) - 1)) != 0) return std::nullopt;  // stray bits: not what an encoder writes
  return out;
}

}  // namespace rr
