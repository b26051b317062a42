#pragma once
// A run's inputs in a compact binary form, for posting to the score server: the
// same events as the --input text form, about a byte each instead of some thirty,
// and deflated (zlib) where that is there. Decoding takes bytes from outside: it
// checks every field, keeps to fixed limits and says what was wrong.
//
// One format byte, then the body: 3 plain, 4 a zlib stream of it. (1 and 2 are
// the older one-stream layout, still read: see RunRecord.cpp.)
//
// The body is five streams, each its length (varint) first, then their bytes
// one after the other. Like is kept with like, so deflate finds the repeats: a
// run's event bytes repeat for every swipe, its moves for swipes alike.
//   events  a byte each: high nibble the kind, low nibble the steps since the
//           event before (15: a varint of the rest follows here)
//   fields  fingers (zigzag varints), key codes, texts, application events,
//           touches in exact floats, and touch ups: the whole-pixel step from
//           where the finger was, x then y, each a zigzag varint
//   moves   touch moves: the same step, each turned by the sign of the finger's
//           last step on that axis (so swipes either way read alike)
//   downs   touch downs: zigzag(whole pixels from where fingers tend to go
//           down), x then y, the low byte of each here ...
//   high    ... and the rest (varint) here
// Kinds:
//   0-3 / 4-7  key down / up of Left, Right, Up, Down
//   8 / 9      key down / up; the key's code (varint) in fields
//   10 / 11 / 12  touch down / move / up; the finger in fields
//   13         touch move of the finger last named
//   14         text: its length (varint, 1..kMaxText) and bytes in fields
//   15         in fields: 0 the application resumed, 1 paused; 2 the screen's
//              size (width, height varints); 3 a touch off the whole-pixel grid
//              (0 down, 1 move, 2 up; the finger; x and y as float bits, 4 bytes
//              each, little end first)
// Key codes and kinds are part of the format: new ones go at the end.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rr {

struct RunRecordLimits {
  std::size_t maxEvents = 400000;       // 30 minutes of steps, several events each
  int maxStep = 30 * 60 * 60;           // the last step an event may name
  std::size_t maxInflated = 4u << 20;   // bytes a deflated record may grow to
};

class RunRecord {
 public:
  static constexpr int kMaxText = 256;
  static constexpr unsigned char kPlain = 3, kDeflated = 4;  // the format bytes written now

  // Encodes --input text (as the recorder writes it); deflated when `compress`
  // and zlib are there. Nullopt with `error` for text that is no input script.
  static std::optional<std::string> FromText(const std::string& text, bool compress, std::string& error);
  // Decodes a record of any format into --input text; nullopt with `error` for anything malformed.
  static std::optional<std::string> ToText(std::string_view record, const RunRecordLimits& limits, std::string& error);
  // Whether this build can deflate records.
  static bool CanCompress();

  // URL- and form-safe base64 (RFC 4648 section 5), without padding.
  static std::string Base64Url(std::string_view bytes);
  // Nullopt for any character outside that alphabet or an impossible length.
  static std::optional<std::string> FromBase64Url(std::string_view text);
};

}  // namespace rr
