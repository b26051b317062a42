#pragma once
// Level files on disk: reading a folder of them for play, and the checker
// behind `rungrush levels check`. The format itself is LadderGenerator2's.
#include <ostream>
#include <string>
#include <vector>

namespace rr {

struct LevelFile {
  std::string path;
  std::string text;
};

// Largest level file read; anything bigger is no hand-written level.
inline constexpr size_t kMaxLevelFileBytes = 1 << 20;

// Reads one file whole; false with a reason when it cannot be read or is too big.
bool ReadLevelFile(const std::string& path, LevelFile& out, std::string& error);

// The *.txt files of a folder, sorted by name, each checked. Problems go to
// `report` as path:line:field lines. Files with errors are left out of `out`.
// True only when the folder holds at least one file and every file is fine.
bool LoadLevelFolder(const std::string& folder, std::vector<LevelFile>& out, std::ostream& report);

// Checks each file and reports its problems as path:line:field: error|warning: text
// lines, then a summary. Returns the exit status: 0 when no file has an error, 1 otherwise.
int CheckLevelFiles(const std::vector<std::string>& paths, std::ostream& report);

}  // namespace rr
