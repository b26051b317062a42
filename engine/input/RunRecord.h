#pragma once
// A run's inputs in a compact binary form, for posting to the score server: the
// same events as the --input text form, a few bytes each instead of some thirty,
// and deflated where zlib is there. Decoding takes bytes from outside: it checks
// every field, keeps to fixed limits and says what was wrong.
//
// Layout: one format byte, then the events (format 1) or a zlib stream of them
// (format 2). Each event opens with a byte: high nibble the kind, low nibble the
// steps since the previous event (15: a varint of the rest follows). Kinds:
//   0-3 / 4-7  key down / up of Left, Right, Up, Down
//   8 / 9      key down / up, then the key's code (varint)
//   10 / 11 / 12  touch down / move / up: finger (zigzag varint), then x and y
//   13         touch move of the finger last named, then x and y
//   14         text: its length (varint, 1..kMaxText), then its bytes
//   15         the application paused (then 1) or resumed (then 0), or the
//              screen's size (then 2, width and height as varints)
// A coordinate is the varint of (zigzag(whole-pixel difference) << 1) from a
// guess (a move: where the finger was plus its last movement; an up: where it
// was; a down: where the last touch was), or 1 and the float's 4 bytes (little
// end first) when either is no whole number of pixels.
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

  // Encodes --input text (as the recorder writes it); deflated when `compress`
  // and zlib are there. Nullopt with `error` for text that is no input script.
  static std::optional<std::string> FromText(const std::string& text, bool compress, std::string& error);
  // Decodes a record into --input text; nullopt with `error` for anything malformed.
  static std::optional<std::string> ToText(std::string_view record, const RunRecordLimits& limits, std::string& error);
  // Whether this build can deflate records.
  static bool CanCompress();

  // URL- and form-safe base64 (RFC 4648 section 5), without padding.
  static std::string Base64Url(std::string_view bytes);
  // Nullopt for any character outside that alphabet or an impossible length.
  static std::optional<std::string> FromBase64Url(std::string_view text);
};

}  // namespace rr
