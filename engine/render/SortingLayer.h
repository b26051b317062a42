#pragma once
// Sorting layers by name, drawn back to front in this order:
// "Background", "Default", "Ladder", "Player", "Effects", "UI".
#include <string>
#include <string_view>
#include <vector>

namespace rr {

struct SortingLayer {
  static const std::vector<std::string>& Names();
  // The layer's place in the order; an unknown name sorts as "Default" (logged once).
  static int GetLayerValueFromName(std::string_view name);
};

}  // namespace rr
