#pragma once
#include <string>
#include <string_view>

namespace rr {

// MD5 digest of the bytes as 32 lower-case hex digits, in digest byte order.
std::string Md5Hex(std::string_view bytes);

}  // namespace rr
