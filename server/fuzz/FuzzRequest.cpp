// One input is one request as it arrives on a connection. It goes through what
// the server does with it before any store is asked: the HTTP parser with the
// server's limits, the form decoder, the number rules and the name cleaner. A
// crash, a sanitizer report or a broken rule below is a finding.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/Protocol.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

void Require(bool ok) {
  if (!ok) std::abort();
}

void CheckName(std::string_view raw) {
  std::string clean = rr::CleanName(raw);
  Require(rr::IsValidUtf8(clean));
  Require(clean.find_first_of(";,<>\r\n") == std::string::npos);
  Require(rr::CleanName(clean) == clean);
  Require(clean.size() <= 4 * static_cast<std::size_t>(rr::kMaxNameLength));
}

void CheckNumber(std::string_view text) {
  auto value = rr::ParseInt32(text);
  // One spelling per number: what is accepted is exactly what to_string writes.
  if (value) Require(std::to_string(*value) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckName(input);
  CheckNumber(input);

  http::request_parser<http::string_body> parser;
  parser.body_limit(4096);
  parser.header_limit(8 * 1024);
  parser.eager(true);
  beast::error_code ec;
  std::size_t used = parser.put(boost::asio::buffer(input.data(), input.size()), ec);
  Require(used <= input.size());
  if (ec || !parser.is_done()) return 0;

  const auto& req = parser.get();
  Require(req.body().size() <= 4096);
  auto form = rr::ParseForm(req.body());
  if (!form) return 0;
  for (const auto& [field, value] : *form) {
    if (field == "name") CheckName(value);
    if (field == "score" || field == "id" || field == "ver") CheckNumber(value);
  }
  if (form->count("name") && form->count("score")) {
    Require(rr::Md5Hex(form->at("name") + form->at("score")).size() == 32);
  }
  return 0;
}
