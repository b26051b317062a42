/*
 * Turns a sorting layer's name into its index in a fixed back-to-front list, by a linear search
 * with a warning for a name not in it.
 */
#include "engine/render/SortingLayer.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace rr {

const std::vector<std::string>& SortingLayer::Names() {
  static const std::vector<std::string> names = {"Background", "Default", "Ladder", "Player", "Effects", "UI"};
  return names;
}

int SortingLayer::GetLayerValueFromName(std::string_view name) {
  const auto& names = Names();
  for (size_t i = 0; i < names.size(); ++i) {
    // Every renderer asks each frame: the first letter settles most.
    if (!name.empty() && names[i][0] == name[0] && names[i] == name) return static_cast<int>(i);
  }
  static std::vector<std::string> warned;
  if (std::find(warned.begin(), warned.end(), name) == warned.end()) {
    warned.emplace_back(name);
    Log::Warning(Str("unknown sorting layer '", name, "', drawn as Default"));
  }
  // The index of "Default" in Names(); it must change too if a layer is ever put in before that
  // one.
  return 1;
}

}  // namespace rr
