#pragma once
// The diagnostic log: one line per message, to stderr and, once a data folder is
// known, to rungrush.log inside it. Safe to call from any thread. Control
// characters in a message (outside text such as server answers often carries
// them) are written escaped, so a message can neither start a forged line nor
// steer the terminal.
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace rr {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

class Log {
 public:
  static void Write(LogLevel level, std::string_view message);
  static void Debug(std::string_view m) { Write(LogLevel::Debug, m); }
  static void Info(std::string_view m) { Write(LogLevel::Info, m); }
  static void Warning(std::string_view m) { Write(LogLevel::Warning, m); }
  static void Error(std::string_view m) { Write(LogLevel::Error, m); }

  // Messages below this level are dropped (default Info).
  static void SetLevel(LogLevel level);
  static LogLevel Level();
  // Also append every line to this file (empty path: no file).
  static void SetFile(const std::string& path);
  // Silences stderr output (tests, benchmarks); the sink and the file still get lines.
  static void SetQuiet(bool quiet);
  // Tests capture messages through a sink; pass nullptr to remove it.
  using Sink = std::function<void(LogLevel, std::string_view)>;
  static void SetSink(Sink sink);

  // The text with C0 and C1 control characters and DEL written as \n, \r, \t or
  // \xHH (C1 as \u0080 to \u009f); everything else, UTF-8 included, unchanged.
  static std::string Escape(std::string_view text);
};

// Str("seed ", 42) builds a message from any streamable values.
template <class... Args>
std::string Str(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}

}  // namespace rr
