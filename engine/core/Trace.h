#pragma once
// The event trace: one JSON object per line, each with "frame", "t" (game time)
// and "ev", so that tests and people can see what the world did. Same seed, same
// input, same trace.
//   if (Trace* tr = scene().services.trace) tr->Event(scene(), "spawn").Int("col", c).Float("x", x);
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace rr {

class Scene;

class Trace {
 public:
  // Opens (truncates) the file; false when it cannot be written.
  bool Open(const std::string& path);
  // Closes the file; false when any line did not reach it (a full disk, say).
  bool Close();
  ~Trace();

  class Line {
   public:
    Line(Trace& trace, const Scene& scene, std::string_view ev);
    Line(const Line&) = delete;
    ~Line();
    Line& Int(std::string_view key, long long v);
    Line& Float(std::string_view key, double v);
    Line& Bool(std::string_view key, bool v);
    Line& String(std::string_view key, std::string_view v);
    Line& IntList(std::string_view key, const std::vector<int>& v);
    Line& IntGrid(std::string_view key, const std::vector<std::vector<int>>& rows);

   private:
    void Key(std::string_view key);
    Trace& trace_;
    std::string text_;
  };
  Line Event(const Scene& scene, std::string_view ev) { return Line(*this, scene, ev); }

  // Lines written so far (kept in memory too when no file is open, for tests).
  const std::vector<std::string>& lines() const { return lines_; }
  bool keepLines = false;

 private:
  void Write(const std::string& line);
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::vector<std::string> lines_;
};

// Shortest text that reads back as the same float.
std::string FormatFloat(double v);

}  // namespace rr
