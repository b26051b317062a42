/*
 * Records moves into a buffer that is sized once in Start, with index as the next free slot. The
 * two text functions are static and work on the vectors they are given, not on that buffer.
 * Reading goes through small parsers that turn a malformed number into 0, so a damaged line still
 * yields an entry and the lines after it keep their places.
 */
#include "player/Logger.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "game/RunState.h"

namespace rr {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text must be the number; anything else reads 0.
template <class T>
T ParseOr0(std::string_view s) {
  s = Trim(s);
  T v{};
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  // Both a failed read and leftover characters count as malformed: "12x" gives 0, not 12.
  if (ec != std::errc() || p != end) return T{};
  return v;
}

// Floats by hand: the wasm build's C++ library has no floating-point from_chars.
// Plain decimal only (no hex, inf or nan), as from_chars would read it.
template <>
float ParseOr0<float>(std::string_view s) {
  s = Trim(s);
  if (s.empty() || s.size() > 40) return 0.0f;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    if (!ok) return 0.0f;
  }
  // strtof would accept a leading plus, but from_chars does not, so it is refused here to keep the
  // two alike.
  if (s.front() == '+') return 0.0f;
  const std::string text(s);
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // strtof stops at the first character it cannot use: "1.5.2" ends after "1.5" and so reads 0.
  if (end != text.c_str() + text.size()) return 0.0f;
  return v;
}

// The result has at least one piece, even for empty text, which is why callers may read element 0
// unchecked. The pieces point into s and must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

void Logger::Start() { currentLog.assign(static_cast<size_t>(std::max(logSize, 0)), LoggedMove{}); }

void Logger::LogMove(int move) {
  // Both sizes are tested because logSize can change after Start while the buffer keeps its
  // length.
  if (index < 0 || index >= logSize || index >= static_cast<int>(currentLog.size())) {
    Log::Error("Log index greater than log size!");
    return;
  }
  const float t = RunState::Current().timeInGame;
  currentLog[static_cast<size_t>(index)] = LoggedMove(move, t);
  ++index;
}

std::string Logger::LogToString(const std::vector<LoggedMove>& log) {
  std::string out = std::to_string(log.size());
  out += '\n';
  char buf[64];
  for (const LoggedMove& m : log) {
    out += std::to_string(m.dir);
    out += ' ';
    // General form, up to seven significant digits (the game never sets a locale).
    const int n = std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(m.time));
    // snprintf returns the length it wanted to write, so this is capped to what the buffer can
    // hold.
    if (n > 0) out.append(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
    out += '\n';
  }
  return out;
}

std::vector<LoggedMove> Logger::StringToLog(const std::string& s) {
  std::vector<std::string_view> lines = Split(s, '\n');
  // The piece after a final line feed is not a line.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  const long long available = static_cast<long long>(lines.size()) - 1;
  long long count = ParseOr0<int>(lines[0]);
  // For "3\n0 1.5\n" one entry line is present, so the stated 3 becomes 1; a negative count
  // becomes 0.
  count = std::clamp(count, 0LL, available);
  std::vector<LoggedMove> out;
  out.reserve(static_cast<size_t>(count));
  for (long long i = 0; i < count; ++i) {
    const std::vector<std::string_view> fields = Split(lines[static_cast<size_t>(i + 1)], ' ');
    const int code = ParseOr0<int>(fields[0]);
    const float time = fields.size() > 1 ? ParseOr0<float>(fields[1]) : 0.0f;
    out.emplace_back(code, time);
  }
  return out;
}

}  // namespace rr
