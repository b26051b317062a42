#pragma once
// A marker on decorative tiles; it has no behaviour of its own.
#include "engine/core/Component.h"

namespace rr {

class TileSpin : public Component {};

}  // namespace rr
