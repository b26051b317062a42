#pragma once
// The player's move log: every jump with its run time, replayed by ghost followers.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "player/LoggedMove.h"

namespace rr {

// Editor values (scene data "Logger"); the defaults are the shipped data's.
struct LoggerValues {
  int logSize = 1024;  // moves kept per run
  template <class F>
  void Fields(F&& f) {
    f("logSize", logSize);
  }
};

class Logger : public Component, public LoggerValues {
 public:
  std::vector<LoggedMove> currentLog;
  int index = 0;

  void Start() override;

  // Records a move stamped with the game manager's run time; drops it when full.
  void LogMove(int move);
  void ResetLog() { index = 0; }

  // Text form: the entry count, then "<code> <time>" per line, each line ended by '\n'.
  static std::string LogToString(const std::vector<LoggedMove>& log);
  // Parses what it can; never reads past the text nor trusts the count beyond the lines present.
  static std::vector<LoggedMove> StringToLog(const std::string& s);
};

}  // namespace rr
