/*
 * Locates the assets folder by testing candidate folders for a marker file, starting from the
 * running binary's link under /proc and ending at the working folder. Filesystem errors count as
 * not found rather than throwing.
 */
#include "engine/core/AssetPath.h"

#include <filesystem>

#ifndef RR_ASSETS_FROM_BIN
#define RR_ASSETS_FROM_BIN "../share/rungrush"
#endif

namespace rr {
namespace fs = std::filesystem;

std::string ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().string();
}

std::string FindAssets(std::string_view marker, std::string* looked) {
  std::error_code ec;
  auto has = [&](const fs::path& dir) { return fs::exists(dir / marker, ec); };
  const std::string exeDir = ExecutableDir();
  if (!exeDir.empty()) {
    // With the default setting, /opt/game/bin gives /opt/game/share/rungrush.
    const fs::path installed = (fs::path(exeDir) / RR_ASSETS_FROM_BIN).lexically_normal();
    if (has(installed)) return installed.string();
    for (fs::path dir = exeDir; !dir.empty(); dir = dir.parent_path()) {
      if (has(dir / "assets")) return (dir / "assets").string();
      // The root's parent is the root itself, so the walk would never end without this stop.
      if (dir == dir.root_path()) break;
    }
    if (looked) {
      *looked = installed.string() + ", an assets folder in " + exeDir + " or a folder above it, and ";
    }
  }
  const fs::path here = fs::current_path(ec) / "assets";
  if (has("assets")) return "assets";
  if (looked) *looked += here.string();
  return {};
}

}  // namespace rr
