#pragma once
// The transport-free parts of HTTP that every client backend shares: header and
// URL checks, and the path that may go to the log. HttpText.cpp also holds the
// members of HttpRequest and HttpClient that do not depend on the transport.
#include <string_view>

namespace rr::http {

bool EqualsNoCase(std::string_view a, std::string_view b);
// Without surrounding blanks and line ends.
std::string_view Trim(std::string_view s);
// A header name is an HTTP token; a value must not be able to start a new line.
bool ValidHeader(std::string_view name, std::string_view value);
bool ValidUrl(std::string_view url);
// Only the path goes to the log: queries and user info may carry secrets.
std::string_view LogPath(std::string_view url);

}  // namespace rr::http
