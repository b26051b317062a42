#include "server/Protocol.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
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

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 if invalid.
int DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return 0;
  if (len == 1) {
    cp = c;
    return 1;
  }
  cp = c & (0x7F >> (len + 1));
  for (int k = 1; k < len; ++k) {
    unsigned char cc = b(i + static_cast<std::size_t>(k));
    if ((cc >> 6) != 2) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool Dropped(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == ';' ||
         cp == ',' || cp == '<' || cp == '>';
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
  std::string kept;
  std::size_t i = 0;
  while (i < raw.size()) {
    char32_t cp = 0;
    int len = DecodeUtf8(raw, i, cp);
    if (len == 0) {
      ++i;  // skip a broken byte
      continue;
    }
    if (!Dropped(cp)) kept.append(raw.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
  }
  auto trim = [](std::string& s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) {
      s.clear();
      return;
    }
    s = s.substr(a, s.find_last_not_of(' ') - a + 1);
  };
  trim(kept);
  // Keep at most kMaxNameLength code points; `kept` is valid UTF-8 by now.
  std::size_t end = 0;
  for (int n = 0; n < kMaxNameLength && end < kept.size(); ++n) {
    char32_t cp = 0;
    end += static_cast<std::size_t>(DecodeUtf8(kept, end, cp));
  }
  kept.resize(end);
  trim(kept);
  return kept;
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

std::string UtcDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace rr
