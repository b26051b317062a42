#include "server/Protocol.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <utf8proc.h>

#include <charconv>
#include <cstdlib>
#include <ctime>

namespace rr {
namespace {

std::string Hex(const unsigned char* data, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string Digest(const EVP_MD* md, std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), out, &size, md, nullptr);
  return Hex(out, size);
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 if invalid
// (a stray or missing continuation byte, an overlong form, a surrogate, past U+10FFFF).
int DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return 0;
  if (len == 1) {
    cp = c;
    return 1;
  }
  cp = c & (0xFFu >> (len + 1));  // 5, 4 or 3 payload bits in the lead byte
  for (int k = 1; k < len; ++k) {
    unsigned char cc = b(i + static_cast<std::size_t>(k));
    if ((cc >> 6) != 2) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::u32string_view cps, std::string& out) {
  for (char32_t cp : cps) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

// Valid code points only; broken bytes are skipped one at a time.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    int len = DecodeUtf8(s, i, cp);
    if (len == 0) {
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// What a name may not carry: the list's and mark-up's own characters, and
// everything that takes no room on screen (controls, formats such as bidi
// overrides and zero-width joiners, default-ignorables, unassigned and private
// code points, blank look-alikes). Returns 0 to drop, ' ' for any kind of space.
char32_t Kept(char32_t cp) {
  if (cp == ';' || cp == ',' || cp == '<' || cp == '>') return 0;
  if (cp == 0x2800 || cp == 0x3164 || cp == 0xFFA0 || cp == 0x115F || cp == 0x1160) return 0;  // blank letters
  auto u = static_cast<utf8proc_int32_t>(cp);
  if (utf8proc_get_property(u)->ignorable) return 0;
  switch (utf8proc_category(u)) {
    case UTF8PROC_CATEGORY_ZS:
      return ' ';
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return 0;
    default:
      return cp;
  }
}

// Drops what Kept refuses, folds runs of spaces into one and trims them.
// True when something was dropped or changed.
bool Filter(std::u32string& cps) {
  std::u32string out;
  bool changed = false;
  for (char32_t cp : cps) {
    char32_t k = Kept(cp);
    changed |= k != cp;
    if (k == 0 || (k == ' ' && (out.empty() || out.back() == ' '))) continue;
    out += k;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  changed |= out.size() != cps.size();
  cps = std::move(out);
  return changed;
}

std::u32string Nfc(const std::u32string& cps) {
  std::string utf8;
  AppendUtf8(cps, utf8);
  utf8proc_uint8_t* mapped = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                    static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                                    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::u32string out = cps;  // valid input cannot fail, but keep the text if it ever does
  if (n >= 0 && mapped) out = Decode(std::string_view(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n)));
  std::free(mapped);
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string CleanName(std::string_view raw) {
  std::u32string cps = Decode(raw);
  Filter(cps);
  cps = Nfc(cps);
  // Composition can bring back a refused character (U+037E is canonically ";"), and
  // whatever is dropped then may leave marks to compose again.
  if (Filter(cps)) cps = Nfc(cps);

  // At most kMaxNameLength code points, cut between user-perceived characters so
  // that no accent or half of an emoji is left hanging; a first character longer
  // than that keeps its base only.
  std::size_t end = 0;
  utf8proc_int32_t state = 0;
  for (std::size_t i = 0; i <= cps.size() && i <= static_cast<std::size_t>(kMaxNameLength); ++i) {
    bool boundary = i == cps.size() || i == 0 ||
                    utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(cps[i - 1]),
                                                     static_cast<utf8proc_int32_t>(cps[i]), &state);
    if (boundary) end = i;
  }
  if (end == 0 && !cps.empty()) end = 1;
  cps.resize(end);
  while (!cps.empty() && cps.back() == ' ') cps.pop_back();

  std::string out;
  AppendUtf8(cps, out);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    int len = DecodeUtf8(text, i, cp);
    if (len == 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq));
    auto value = Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    fields.emplace(std::move(*key), std::move(*value));
  }
  return fields;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  if (text.empty() || text.size() > 11) return std::nullopt;
  std::string_view digits = text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() || (digits[0] == '0' && text.size() > 1)) return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Md5Hex(std::string_view text) { return Digest(EVP_md5(), text); }
std::string Sha256Hex(std::string_view text) { return Digest(EVP_sha256(), text); }

std::int32_t DailySeed(std::string_view secret, std::string_view utcDate) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(utcDate.data()), utcDate.size(), out, &size);
  std::uint32_t v = (std::uint32_t{out[0]} << 24) | (std::uint32_t{out[1]} << 16) | (std::uint32_t{out[2]} << 8) | out[3];
  return static_cast<std::int32_t>(v);
}

std::string UtcDate() { return UtcDate(std::time(nullptr)); }

bool SeedOfTheDay(std::string_view secret, std::int32_t seed, std::time_t now) {
  if (seed == DailySeed(secret, UtcDate(now))) return true;
  const std::time_t sinceMidnight = now % 86400;
  return sinceMidnight < kMidnightGraceMinutes * 60 && seed == DailySeed(secret, UtcDate(now - 86400));
}

std::string UtcDate(std::time_t now) {
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace rr
