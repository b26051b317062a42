/*
 * Reads level texts from disk and runs each through the parser for its issues; only the text is
 * kept, not the parsed result. The folder loader and the checker share the same two steps, read
 * then report, and carry on past a bad file so that one run lists the problems of the others too.
 * Read failures are reported at position 0:0.
 */
#include "tools/LevelFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ladders/LadderGenerator2.h"

namespace rr {

namespace {

// Reports a text's problems; true when it has no error.
bool Report(const std::string& path, const std::string& text, std::ostream& report) {
  std::vector<LadderGenerator2::LevelIssue> issues;
  LadderGenerator2::ParseLevel(text, issues);
  for (const auto& i : issues) {
    report << path << ':' << i.line << ':' << i.field << ": " << (i.error ? "error" : "warning") << ": " << i.message
           << '\n';
  }
  return !LadderGenerator2::HasErrors(issues);
}

}  // namespace

bool ReadLevelFile(const std::string& path, LevelFile& out, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "not a readable file";
    return false;
  }
  // The size is checked before reading, so an oversized file is never pulled into memory.
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxLevelFileBytes) {
    error = ec ? ec.message() : "larger than " + std::to_string(kMaxLevelFileBytes) + " bytes";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot be opened";
    return false;
  }
  std::ostringstream text;
  text << f.rdbuf();
  // Filled only after the checks above, so those failures leave `out` as it was.
  out.path = path;
  out.text = text.str();
  return true;
}

bool LoadLevelFolder(const std::string& folder, std::vector<LevelFile>& out, std::ostream& report) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  // If the folder cannot be opened the iterator equals `end`, the loop is skipped and `ec` is
  // reported below. The extension match is case-sensitive: "a.TXT" is passed over.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".txt" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    report << folder << ": cannot read the folder: " << ec.message() << '\n';
    return false;
  }
  // Directory order is unspecified. Names compare as text, so "level10.txt" comes before
  // "level2.txt".
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  out.clear();
  bool allFine = true;
  for (const fs::path& p : files) {
    LevelFile file;
    std::string error;
    if (!ReadLevelFile(p.string(), file, error)) {
      report << p.string() << ":0:0: error: " << error << '\n';
      allFine = false;
      continue;
    }
    if (Report(file.path, file.text, report)) {
      out.push_back(std::move(file));
    } else {
      allFine = false;
    }
  }
  if (files.empty()) report << folder << ": no level file (*.txt)\n";
  // On false, `out` may still hold the files that passed.
  return allFine && !out.empty();
}

int CheckLevelFiles(const std::vector<std::string>& paths, std::ostream& report) {
  int bad = 0;
  for (const std::string& path : paths) {
    LevelFile file;
    std::string error;
    if (!ReadLevelFile(path, file, error)) {
      report << path << ":0:0: error: " << error << '\n';
      ++bad;
      continue;
    }
    if (!Report(path, file.text, report)) ++bad;
  }
  report << paths.size() - static_cast<size_t>(bad) << " of " << paths.size() << " level files are fine\n";
  // An empty list gives "0 of 0" and status 0.
  return bad == 0 ? 0 : 1;
}

}  // namespace rr
