/*
 * Turns a run's input script into a compact byte record and back, and bytes into base64 and back.
 * Encoding parses the text, feeds the events to a Writer that appends to five byte streams, joins
 * them and may deflate the result. Decoding inflates if needed, then ReadStreams or ReadOld pulls
 * values through bounds-checked Readers and hands the events to a Sink, which keeps the limits and
 * writes the text. Writer and decoder hold the same running state (step, fingers, last finger,
 * home) and must update it alike, since most values are stored as differences from it.
 */
#include "engine/input/RunRecord.h"

#include <array>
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

// The older layout (formats 1 and 2, read only): the events one after the
// other, each its byte as now and its fields right behind it. A touch's finger
// is named as now; x and y are each the varint of (zigzag(whole-pixel
// difference) << 1) from a guess (a move: where the finger was plus its last
// movement; an up: where it was; a down: where the last touch was), or 1 and the
// float's 4 bytes when either is no whole number of pixels.
constexpr unsigned char kOldPlain = 1, kOldDeflated = 2;
// The high nibble of an event's byte, so 15 is the largest that fits. The order matters: the
// readers test ranges (below kKeyDown an arrow, below kTouchDown a key), and an exact touch stores
// its action as kind - kTouchDown.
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
// What follows kApplication.
enum Application : unsigned { kResumed = 0, kPaused = 1, kScreen = 2, kExactTouch = 3 };
// Indexes the stream arrays in the order the streams lie in the body; kStreamNames must keep to
// it.
enum Stream : std::size_t { kEvents, kFields, kMoves, kDowns, kHigh, kStreams };
constexpr const char* kStreamNames[kStreams] = {"events", "fields", "moves", "downs", "high"};
// Indexed by kind & 3, so the order is part of the format: kind 6 is index 2, the release of
// Key::Up.
constexpr Key kArrows[] = {Key::Left, Key::Right, Key::Up, Key::Down};
// Bounds the decoder's finger map. A touch up doesn't remove its finger, so this counts the
// different ids in a whole record.
constexpr std::size_t kMaxFingers = 64;
constexpr float kWholeLimit = 16777216.0f;  // 2^24: floats above it skip whole numbers
constexpr int kHomeShift = 3;               // where fingers go down: each down moves it an eighth of the way

// Last position and last step (vx, vy; zero after a touch down). The step's sign drives Turned,
// and the older layout adds the step to guess the next move.
struct Finger {
  float x = 0, y = 0, vx = 0, vy = 0;
};

// True for whole numbers strictly between -2^24 and 2^24, where a float still holds every integer.
// NaN and infinity fail the first test.
bool Whole(float v) { return std::isfinite(v) && std::fabs(v) < kWholeLimit && v == std::floor(v); }

// Folds the sign into the low bit, so small steps either way make short varints: 0, -1, 1, -2
// become 0, 1, 2, 3.
std::uint64_t Zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
// The low bit becomes a mask of all zeros or all ones: 3 gives 1 ^ -1 = -2.
std::int64_t Unzigzag(std::uint64_t u) { return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1); }

// Seven bits a byte, low ones first, the top bit set on all but the last: 300 becomes AC 02. Zero
// still takes one byte.
void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void PutFloat(std::string& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  // Shifting the bits out puts the low byte first whatever the machine's own byte order.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// A move's step is turned by the sign of the finger's last one, so a swipe
// either way codes alike.
std::int64_t Turned(std::int64_t step, float last) { return last < 0 ? -step : step; }

// Reads one stream of a record's bytes; the first fault of any stream ends the
// record and names itself (at its byte in the record's body).
struct Reader {
  std::string_view in;
  std::string* error = nullptr;
  std::size_t base = 0;  // where `in` starts in the body
  std::size_t at = 0;

  // Returns false so callers can fail and return in one statement. It keeps an earlier message, so
  // `error` must be empty when reading starts. The byte named is where reading stands, which is
  // past a value that was read and then refused.
  bool Fail(std::string why) {
    if (error->empty()) *error = std::move(why) + " at byte " + std::to_string(base + at);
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
    // Five bytes at most, at shifts 0 to 28; a fifth with its top bit still set leaves the loop as
    // too long.
    for (int shift = 0; shift <= 28; shift += 7) {
      unsigned b = 0;
      if (!Byte(b)) return false;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return Fail("number too long");
  }
  bool Float(float& v) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned b = 0;
      if (!Byte(b)) return false;
      bits |= static_cast<std::uint32_t>(b) << (8 * i);
    }
    std::memcpy(&v, &bits, 4);
    // NaN and infinity stop here, so later steps are taken from finite positions.
    return std::isfinite(v) || Fail("coordinate is not a number");
  }
  bool Finger(int& finger) {
    std::uint64_t u;
    if (!Varint(u)) return false;
    const std::int64_t f = Unzigzag(u);
    // 35 bits can unzigzag to values beyond an int, so the range is checked before the cast.
    if (f < INT32_MIN || f > INT32_MAX) return Fail("finger out of range");
    finger = static_cast<int>(f);
    return true;
  }
  // A whole-pixel coordinate `d` from `from`.
  bool Offset(float from, std::int64_t d, float& v) {
    // Writer uses whole-pixel steps only from a whole position, so a fractional one here means the
    // record doesn't fit together.
    if (!Whole(from)) return Fail("whole-pixel coordinate after a fractional one");
    // Two whole coordinates lie less than 2^25 apart, so a longer step is refused before any float
    // arithmetic.
    if (d <= -2 * static_cast<std::int64_t>(kWholeLimit) || d >= 2 * static_cast<std::int64_t>(kWholeLimit))
      return Fail("coordinate out of range");
    v = from + static_cast<float>(d);
    return Whole(v) || Fail("coordinate out of range");
  }
  // The older layout's coordinate: from a guess, or exact.
  bool OldCoord(float guess, float& v) {
    std::uint64_t u;
    if (!Varint(u)) return false;
    // An even number holds the step above its low bit: 10 gives 5, which unzigzags to -3. Of the
    // odd ones only 1 has a meaning, four float bytes to follow.
    if (u & 1) return u == 1 ? Float(v) : Fail("bad coordinate");
    return Offset(guess, Unzigzag(u >> 1), v);
  }
};

// Where decoded events go, whatever the layout: it keeps the limits every
// record must hold and writes the --input text.
struct Sink {
  // Held by reference, so the limits must outlive the Sink.
  const RunRecordLimits& limits;
  int frameBefore = 0;  // the recorder stamps the step after its counter
  InputRecorder out;
  int step = 0;
  std::map<int, Finger> fingers;
  int lastFinger = 0;
  bool anyFinger = false;
  float lastX = 0, lastY = 0;  // the last touch, any finger's

  // The recorder gets the address of this Sink's own frameBefore, so a Sink must stay where it was
  // built.
  explicit Sink(const RunRecordLimits& l) : limits(l) { out.frameCount = &frameBefore; }

  // An event's tag: its kind and how many steps after the last it comes.
  bool Event(Reader& r, unsigned& kind) {
    if (out.events() >= limits.maxEvents) return r.Fail("more than " + std::to_string(limits.maxEvents) + " events");
    unsigned tag = 0;
    if (!r.Byte(tag)) return false;
    kind = tag >> 4;
    std::uint64_t delta = tag & 15;
    // The varint adds to the 15: a gap of 20 steps is nibble 15, then 5.
    if (delta == 15) {
      std::uint64_t more;
      if (!r.Varint(more)) return false;
      delta += more;
    }
    // Compared before adding, so a huge delta can't overflow the int. With a maxStep of zero or
    // more, step never passes it and the subtraction stays at zero or above.
    if (delta > static_cast<std::uint64_t>(limits.maxStep - step)) {
      return r.Fail("event past step " + std::to_string(limits.maxStep));
    }
    step += static_cast<int>(delta);
    // step begins at 0, so the first event needs a delta of at least 1. Later ones may have 0 and
    // share a step.
    if (step < 1) return r.Fail("event before the first step");
    frameBefore = step - 1;
    return true;
  }
  bool Key(Reader& fields, unsigned kind) {
    if (kind < kKeyDown) {
      out.Key(kind < kArrowUp, KeyName(kArrows[kind & 3]));
      return true;
    }
    std::uint64_t code;
    if (!fields.Varint(code)) return false;
    // Codes are the Key enum's own numbers, so reordering that enum would change what stored
    // records mean.
    if (code >= static_cast<std::uint64_t>(Key::Other)) return fields.Fail("unknown key " + std::to_string(code));
    // Inside Sink the plain name Key finds this method, hence rr::Key for the type.
    out.Key(kind == kKeyDown, KeyName(static_cast<rr::Key>(code)));
    return true;
  }
  bool Text(Reader& fields) {
    std::uint64_t size;
    if (!fields.Varint(size)) return false;
    // Subtracting can't wrap, as `at` never passes the end of the stream.
    if (size < 1 || size > RunRecord::kMaxText || size > fields.in.size() - fields.at) {
      return fields.Fail("bad text length");
    }
    std::string_view text = fields.in.substr(fields.at, size);
    for (char c : text) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
      // test; with it, UTF-8 text passes.
      if (static_cast<unsigned char>(c) < 0x20 || c == '#' || c == 0x7F) return fields.Fail("control character in text");
    }
    fields.at += size;
    out.Text(text);
    return true;
  }
  // kApplication's byte and what follows it, but for exact touches.
  bool Application(Reader& fields, unsigned what) {
    if (what == kScreen) {
      std::uint64_t w, h;
      if (!fields.Varint(w) || !fields.Varint(h)) return false;
      if (w < 1 || h < 1 || w > 16384 || h > 16384) return fields.Fail("bad screen size");
      out.Screen(static_cast<int>(w), static_cast<int>(h));
      return true;
    }
    // kExactTouch is refused here too: ReadStreams handles it before calling, and the older layout
    // has none.
    if (what > kPaused) return fields.Fail("bad application event");
    out.ApplicationPause(what == kPaused);
    return true;
  }
  // The finger's state, new ones within the limit.
  Finger* State(Reader& r, int finger) {
    // Only a new id can hit the limit; a known finger passes even when the map is full.
    if (!fingers.count(finger) && fingers.size() >= kMaxFingers) {
      r.Fail("more than " + std::to_string(kMaxFingers) + " fingers");
      return nullptr;
    }
    // A new finger starts at 0,0 without movement, as in Writer. The pointer stays good while
    // others are added, since map nodes don't move.
    return &fingers[finger];
  }
  // The finger a touch event is for: read from fields, or the last one for a move of the same finger.
  Finger* EventFinger(Reader& events, Reader& fields, unsigned kind, int& finger) {
    finger = lastFinger;
    if (kind == kMoveSameFinger) {
      // This kind stores no finger, so an earlier touch must have set lastFinger.
      if (!anyFinger) {
        events.Fail("move of no finger");
        return nullptr;
      }
    } else if (!fields.Finger(finger)) {
      return nullptr;
    }
    return State(fields, finger);
  }
  // kind: kTouchDown, kTouchMove or kTouchUp.
  void Touch(unsigned kind, int finger, Finger& f, float x, float y) {
    const bool down = kind == kTouchDown;
    // Whatever is neither down nor move is written as an up, so callers must turn kMoveSameFinger
    // into kTouchMove first.
    out.Touch(down ? "down" : (kind == kTouchMove ? "move" : "up"), finger, {x, y});
    // The step comes from the old position, so it is taken before f.x and f.y are replaced.
    f.vx = down ? 0 : x - f.x;
    f.vy = down ? 0 : y - f.y;
    f.x = x, f.y = y;
    lastX = x, lastY = y;
    lastFinger = finger;
    anyFinger = true;
  }
};

#if RR_HAVE_ZLIB
// compressBound gives the worst-case size, so one call is enough; compress2 then sets `size` to
// the bytes used. On nullopt FromText falls back to the plain format.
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
  // Zeroed allocator fields make zlib use its own.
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
  // The total is checked after each 16 KiB chunk, so memory passes the limit by one chunk at most
  // before decoding stops.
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
  // The stream must both end and use up its input; Z_STREAM_END alone would let trailing bytes
  // through.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  // Needed on every path after inflateInit, which is why the limit check breaks out of the loop
  // and doesn't return.
  inflateEnd(&z);
  // A non-empty `error` is the only sign of the limit being passed, so callers must hand it in
  // empty.
  if (!error.empty()) return std::nullopt;
  if (!whole) {
    error = rc == Z_STREAM_END ? "bytes after the deflated record" : "broken deflated record";
    return std::nullopt;
  }
  return out;
}
#endif

// Writes the five streams of a script's events.
struct Writer {
  std::array<std::string, kStreams> s;
  int step = 0;
  std::map<int, Finger> fingers;
  int lastFinger = 0;
  bool anyFinger = false;
  // Where the next finger is expected to go down, drifting toward each whole-pixel touch down.
  // ReadStreams keeps the same pair.
  std::int64_t homeX = 0, homeY = 0;

  void Tag(unsigned kind, int frame) {
    // Relies on events coming in step order: the nibble has room only for a delta of zero or more.
    const int delta = frame - step;
    step = frame;
    // Kind 10 after 3 steps is the byte A3; after 20 steps it is AF, then the varint 5.
    s[kEvents] += static_cast<char>((kind << 4) | static_cast<unsigned>(delta < 15 ? delta : 15));
    if (delta >= 15) PutVarint(s[kEvents], static_cast<std::uint64_t>(delta - 15));
  }
  void Down(float v, std::int64_t& home) {
    const std::int64_t d = static_cast<std::int64_t>(v) - home;
    // The low byte, which varies most, is kept apart from the rest: 400 from home 0 zigzags to 800
    // (0x320), stored as 0x20 in downs and 3 in high. Home then moves by 50.
    const std::uint64_t u = Zigzag(d);
    s[kDowns] += static_cast<char>(u & 0xFF);
    PutVarint(s[kHigh], u >> 8);
    // The shift rounds down, so a d of 7 leaves home alone while -1 moves it by -1. The reader
    // must use the same expression or later downs drift.
    home += d >> kHomeShift;
  }
  void Touch(const InputScript::Event& e) {
    using T = InputScript::Event::Type;
    const unsigned kind = e.type == T::TouchDown ? kTouchDown : (e.type == T::TouchMove ? kTouchMove : kTouchUp);
    Finger& f = fingers[e.finger];
    const float x = e.position.x, y = e.position.y;
    // A move or up is stored as a step, so the old position must be whole as well. A down is
    // measured from home and needs only its own.
    const bool grid = Whole(x) && Whole(y) && (kind == kTouchDown || (Whole(f.x) && Whole(f.y)));
    if (!grid) {
      // Exact downs leave home alone, here as in ReadStreams.
      Tag(kApplication, e.frame);
      s[kFields] += static_cast<char>(kExactTouch);
      s[kFields] += static_cast<char>(kind - kTouchDown);
      PutVarint(s[kFields], Zigzag(e.finger));
      PutFloat(s[kFields], x);
      PutFloat(s[kFields], y);
    } else if (kind == kTouchDown) {
      Tag(kind, e.frame);
      PutVarint(s[kFields], Zigzag(e.finger));
      Down(x, homeX);
      Down(y, homeY);
    } else {
      // A run of moves by one finger stores no finger id; an up always names its own.
      const bool same = kind == kTouchMove && anyFinger && e.finger == lastFinger;
      Tag(same ? kMoveSameFinger : kind, e.frame);
      if (!same) PutVarint(s[kFields], Zigzag(e.finger));
      std::int64_t dx = static_cast<std::int64_t>(x) - static_cast<std::int64_t>(f.x);
      std::int64_t dy = static_cast<std::int64_t>(y) - static_cast<std::int64_t>(f.y);
      // f still holds the previous step here. After a step of -4, a new one of -5 is stored as 5,
      // like a swipe the other way.
      if (kind == kTouchMove) dx = Turned(dx, f.vx), dy = Turned(dy, f.vy);
      // An up's step (mostly none) goes with the fields: the moves stream keeps to
      // the swipes, whose runs deflate finds again.
      const Stream to = kind == kTouchUp ? kFields : kMoves;
      PutVarint(s[to], Zigzag(dx));
      PutVarint(s[to], Zigzag(dy));
    }
    // Done for exact touches as well, as in Sink::Touch; if the two differed, the next move would
    // be turned or placed wrongly.
    f.vx = kind == kTouchDown ? 0 : x - f.x;
    f.vy = kind == kTouchDown ? 0 : y - f.y;
    f.x = x, f.y = y;
    lastFinger = e.finger;
    anyFinger = true;
  }
  bool Event(const InputScript::Event& e, std::string& error) {
    using T = InputScript::Event::Type;
    // Stays -1 for a key that is no arrow; only the key events look at it.
    int arrow = -1;
    for (int i = 0; i < 4; ++i)
      if (kArrows[i] == e.key) arrow = i;
    switch (e.type) {
      case T::KeyDown:
      case T::KeyUp: {
        const bool down = e.type == T::KeyDown;
        if (arrow >= 0) {
          Tag((down ? kArrowDown : kArrowUp) + static_cast<unsigned>(arrow), e.frame);
        } else {
          Tag(down ? kKeyDown : kKeyUp, e.frame);
          PutVarint(s[kFields], static_cast<std::uint64_t>(e.key));
        }
        return true;
      }
      case T::TouchDown:
      case T::TouchMove:
      case T::TouchUp: Touch(e); return true;
      case T::Text: return Text(e, error);
      case T::Pause:
      case T::Resume:
        Tag(kApplication, e.frame);
        s[kFields] += static_cast<char>(e.type == T::Pause ? kPaused : kResumed);
        return true;
      case T::Screen:
        Tag(kApplication, e.frame);
        s[kFields] += static_cast<char>(kScreen);
        PutVarint(s[kFields], static_cast<std::uint64_t>(e.screen.x));
        PutVarint(s[kFields], static_cast<std::uint64_t>(e.screen.y));
        return true;
    }
    return true;
  }
  // Longer text goes as several events in the step; each piece begins with a
  // whole character that is no space, as the text form needs.
  bool Text(const InputScript::Event& e, std::string& error) {
    // ToText refuses a text length of 0, so an empty text is stopped here.
    if (e.text.empty()) {
      error = "empty text event";
      return false;
    }
    std::string_view rest = e.text;
    while (!rest.empty()) {
      std::size_t cut = rest.size();
      if (cut > RunRecord::kMaxText) {
        // Backs up while the next piece would begin with a UTF-8 continuation byte or a space. A
        // character lying across byte 256 thus goes whole into the next piece. Stopping at 1 keeps
        // the outer loop moving.
        cut = RunRecord::kMaxText;
        while (cut > 1 && ((static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80 || rest[cut] == ' ')) --cut;
      }
      // Pieces after the first get a delta of 0, as Tag has already moved step to this frame.
      Tag(kText, e.frame);
      PutVarint(s[kFields], cut);
      s[kFields].append(rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    return true;
  }
  std::string Body() const {
    std::string out;
    // An empty stream still has its length, a single 0, so a body is at least five bytes.
    for (const std::string& each : s) PutVarint(out, each.size());
    for (const std::string& each : s) out += each;
    return out;
  }
};

// The five streams of a format 3 body, read side by side.
bool ReadStreams(std::string_view body, Sink& sink, std::string& error) {
  Reader head{body, &error};
  std::array<std::uint64_t, kStreams> sizes{};
  for (std::uint64_t& size : sizes) {
    if (!head.Varint(size)) return false;
  }
  std::array<Reader, kStreams> r;
  std::size_t at = head.at;
  for (std::size_t i = 0; i < kStreams; ++i) {
    // Compared with what is left, not added to `at`, so a large length can't wrap.
    if (sizes[i] > body.size() - at) return head.Fail(std::string("the ") + kStreamNames[i] + " stream runs past the record");
    // The last value is the stream's place in the body, so errors name a byte of the body.
    r[i] = Reader{body.substr(at, sizes[i]), &error, at};
    at += sizes[i];
  }
  if (at != body.size()) return head.Fail("bytes after the streams");
  Reader& events = r[kEvents];
  Reader& fields = r[kFields];
  std::int64_t homeX = 0, homeY = 0;
  // The events stream alone decides how long to read; the others are drawn on as each event needs.
  while (events.at < events.in.size()) {
    unsigned kind = 0;
    if (!sink.Event(events, kind)) return false;
    if (kind < kTouchDown) {
      if (!sink.Key(fields, kind)) return false;
    } else if (kind == kText) {
      if (!sink.Text(fields)) return false;
    } else if (kind == kApplication) {
      unsigned what = 0;
      if (!fields.Byte(what)) return false;
      if (what != kExactTouch) {
        if (!sink.Application(fields, what)) return false;
        continue;
      }
      unsigned action = 0;
      int finger = 0;
      float x, y;
      if (!fields.Byte(action) || !fields.Finger(finger) || !fields.Float(x) || !fields.Float(y)) return false;
      // Checked before it is added to kTouchDown: an action of 3 would give 13, kMoveSameFinger.
      if (action > 2) return fields.Fail("bad touch action");
      Finger* f = sink.State(fields, finger);
      if (!f) return false;
      sink.Touch(kTouchDown + action, finger, *f, x, y);
    } else {
      int finger = 0;
      Finger* f = sink.EventFinger(events, fields, kind, finger);
      if (!f) return false;
      float x, y;
      if (kind == kTouchDown) {
        // x before y, as written, each with its own home. The pairs hold pointers, so the loop
        // sets the variables themselves.
        for (auto [home, v] : {std::pair{&homeX, &x}, std::pair{&homeY, &y}}) {
          unsigned low = 0;
          std::uint64_t high = 0;
          if (!r[kDowns].Byte(low) || !r[kHigh].Varint(high)) return false;
          // Joins the split number: high 3 and low 0x20 make 800, which unzigzags to 400.
          const std::int64_t d = Unzigzag(high << 8 | low);
          // The offset is from home as it stood before this touch; home moves only afterwards.
          if (!r[kDowns].Offset(static_cast<float>(*home), d, *v)) return false;
          *home += d >> kHomeShift;
        }
      } else {
        // An up's step lies in fields and was never turned.
        Reader& from = kind == kTouchUp ? fields : r[kMoves];
        std::uint64_t ux, uy;
        if (!from.Varint(ux) || !from.Varint(uy)) return false;
        std::int64_t dx = Unzigzag(ux), dy = Unzigzag(uy);
        // Turning by the same previous step again undoes the writer's turn: 5 after a step of -4
        // is -5 once more.
        if (kind != kTouchUp) dx = Turned(dx, f->vx), dy = Turned(dy, f->vy);
        if (!from.Offset(f->x, dx, x) || !from.Offset(f->y, dy, y)) return false;
      }
      sink.Touch(kind == kMoveSameFinger ? kTouchMove : kind, finger, *f, x, y);
    }
  }
  // The loop has used up events, so the check starts at fields.
  for (std::size_t i = kFields; i < kStreams; ++i) {
    if (r[i].at != r[i].in.size()) return r[i].Fail(std::string("bytes left over in the ") + kStreamNames[i] + " stream");
  }
  return true;
}

// The older layout: every event with its fields behind it.
bool ReadOld(std::string_view events, Sink& sink, std::string& error) {
  // One Reader serves as both events and fields, so a record may end only between events.
  Reader r{events, &error};
  while (r.at < events.size()) {
    unsigned kind = 0;
    if (!sink.Event(r, kind)) return false;
    if (kind < kTouchDown) {
      if (!sink.Key(r, kind)) return false;
    } else if (kind == kText) {
      if (!sink.Text(r)) return false;
    } else if (kind == kApplication) {
      unsigned what = 0;
      if (!r.Byte(what) || !sink.Application(r, what)) return false;  // no exact touches here
    } else {
      int finger = 0;
      Finger* f = sink.EventFinger(r, r, kind, finger);
      if (!f) return false;
      const bool down = kind == kTouchDown, move = kind == kTouchMove || kind == kMoveSameFinger;
      float gx = f->x, gy = f->y;
      if (down) gx = sink.lastX, gy = sink.lastY;
      // At 100 after a step of 5 the guess is 105, so a steady swipe is stored as zeros.
      if (move) gx = f->x + f->vx, gy = f->y + f->vy;
      float x, y;
      // A fractional guess fails only the whole-pixel form; the exact form ignores it.
      if (!r.OldCoord(gx, x) || !r.OldCoord(gy, y)) return false;
      sink.Touch(move ? kTouchMove : kind, finger, *f, x, y);
    }
  }
  return true;
}

}  // namespace

bool RunRecord::CanCompress() { return RR_HAVE_ZLIB != 0; }

std::optional<std::string> RunRecord::FromText(const std::string& text, bool compress, std::string& error) {
  std::optional<InputScript> script = InputScript::Parse(text, error);
  if (!script) return std::nullopt;
  Writer w;
  for (const InputScript::Event& e : script->events()) {
    if (!w.Event(e, error)) return std::nullopt;
  }
  const std::string body = w.Body();
#if RR_HAVE_ZLIB
  if (compress) {
    // The format byte stays outside the deflated part, so ToText can read it first.
    if (std::optional<std::string> packed = Deflate(body)) return static_cast<char>(kDeflated) + *packed;
  }
#else
  (void)compress;
#endif
  return static_cast<char>(kPlain) + body;
}

std::optional<std::string> RunRecord::ToText(std::string_view record, const RunRecordLimits& limits,
                                             std::string& error) {
  // Reader::Fail and Inflate take a non-empty `error` as already set.
  error.clear();
  if (record.empty()) {
    error = "empty record";
    return std::nullopt;
  }
  const unsigned format = static_cast<unsigned char>(record[0]);
  if (format < kOldPlain || format > kDeflated) {
    error = "unknown record format " + std::to_string(format);
    return std::nullopt;
  }
  std::string inflated;
  std::string_view body = record.substr(1);
  if (format == kOldDeflated || format == kDeflated) {
#if RR_HAVE_ZLIB
    std::optional<std::string> plain = Inflate(body, limits.maxInflated, error);
    if (!plain) return std::nullopt;
    // `body` is only a view, so the inflated bytes are kept outside this block until reading ends.
    inflated = std::move(*plain);
    body = inflated;
#else
    error = "deflated records are not read here";
    return std::nullopt;
#endif
  }
  Sink sink(limits);
  const bool read = format >= kPlain ? ReadStreams(body, sink, error) : ReadOld(body, sink, error);
  // Events written before the fault go with the Sink; no partial text is returned.
  if (!read) return std::nullopt;
  return sink.out.text();
}

std::string RunRecord::Base64Url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters for three bytes, rounded up: 4 bytes need (16 + 2) / 3 = 6.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap for inputs under two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left gives two characters, two give three. The unused low bits stay zero, which
    // FromBase64Url demands.
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> RunRecord::FromBase64Url(std::string_view text) {
  // A single character left over holds 6 bits, too few for a byte.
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
    // Never masked: old bits fall off the top, and at most the low 12 are still of use.
    v = (v << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  // FF is written "_w"; "_x" holds the same eight bits plus a stray one and is refused, so bytes
  // have a single accepted spelling.
  if (bits > 0 && (v & ((1u << bits) - 1)) != 0) return std::nullopt;  // stray bits: not what an encoder writes
  return out;
}

}  // namespace rr
