/*
 * Hashes bytes with OpenSSL's one-shot digest; on failure it logs and returns 32 zeros, so the
 * result keeps its length.
 */
#include "engine/net/Md5.h"

#include <openssl/evp.h>

#include "engine/core/Log.h"

namespace rr {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16) {
    // Only when OpenSSL refuses MD5 outright (a FIPS-only build).
    Log::Error("md5: digest unavailable");
    return std::string(32, '0');
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (unsigned int i = 0; i < 16; ++i) {
    // High nibble first: 0x3a at i = 1 puts '3' in out[2], 'a' in out[3].
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace rr
