/*
 * Builds each trace event as JSON text in a temporary Line and hands it to the trace when that
 * Line is destroyed. The constructor writes the fields common to all events, chained calls append
 * more, and the destructor closes the object. Write then sends the text to the file, to memory or
 * to both.
 */
#include "engine/core/Trace.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/Scene.h"

namespace rr {

// Tries six to nine significant digits and stops at the first text that parses back equal; nine
// always suffice for a float. 16777216 fails at six (1.67772e+07) and seven, and passes at eight.
// JSON has no infinity or NaN, hence null.
std::string FormatFloat(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  const float f = static_cast<float>(v);
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  return buf;
}

namespace {
void AppendEscaped(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          // Bytes from 0x80 up pass unchanged, so UTF-8 text survives.
          out += c;
        }
    }
  }
  out += '"';
}
}  // namespace

bool Trace::Open(const std::string& path) {
  Close();
  // Reset after Close, which may have just set it for the previous file.
  failed_ = false;
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

bool Trace::Close() {
  // Buffered text may reach the disk only in fclose, so a write error can first show here.
  if (file_ && std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

Trace::~Trace() { Close(); }

void Trace::Write(const std::string& line) {
  if (file_) {
    if (std::fputs(line.c_str(), file_) == EOF || std::fputc('\n', file_) == EOF) failed_ = true;
  }
  if (keepLines || !file_) lines_.push_back(line);
}

Trace::Line::Line(Trace& trace, const Scene& scene, std::string_view ev) : trace_(trace) {
  text_ = "{\"frame\":" + std::to_string(scene.time.frameCount) + ",\"t\":" + FormatFloat(scene.time.time) +
          ",\"ev\":";
  AppendEscaped(text_, ev);
}

Trace::Line::~Line() {
  text_ += '}';
  trace_.Write(text_);
}

void Trace::Line::Key(std::string_view key) {
  // The comma needs no first-field test, since "ev" always precedes.
  text_ += ',';
  AppendEscaped(text_, key);
  text_ += ':';
}

Trace::Line& Trace::Line::Int(std::string_view key, long long v) {
  Key(key);
  text_ += std::to_string(v);
  return *this;
}
Trace::Line& Trace::Line::Float(std::string_view key, double v) {
  Key(key);
  text_ += FormatFloat(v);
  return *this;
}
Trace::Line& Trace::Line::Bool(std::string_view key, bool v) {
  Key(key);
  text_ += v ? "true" : "false";
  return *this;
}
Trace::Line& Trace::Line::String(std::string_view key, std::string_view v) {
  Key(key);
  AppendEscaped(text_, v);
  return *this;
}
Trace::Line& Trace::Line::IntList(std::string_view key, const std::vector<int>& v) {
  Key(key);
  text_ += '[';
  for (size_t i = 0; i < v.size(); ++i) text_ += (i ? "," : "") + std::to_string(v[i]);
  text_ += ']';
  return *this;
}
Trace::Line& Trace::Line::IntGrid(std::string_view key, const std::vector<std::vector<int>>& rows) {
  Key(key);
  text_ += '[';
  for (size_t r = 0; r < rows.size(); ++r) {
    text_ += r ? ",[" : "[";
    for (size_t i = 0; i < rows[r].size(); ++i) text_ += (i ? "," : "") + std::to_string(rows[r][i]);
    text_ += ']';
  }
  text_ += ']';
  return *this;
}

}  // namespace rr
