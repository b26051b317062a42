#pragma once
// The player's key for each move, kept in the stored settings as "KeyLeft",
// "KeyRight" and "KeyUp" (key names such as "J" or "Space").
#include "engine/input/Input.h"

namespace rr {

class Settings;

// A stored name that is missing, unknown or not bindable keeps the current key.
void LoadBindings(Input& input, const Settings& settings);
void StoreBindings(const Input& input, Settings& settings);
// "KeyLeft", "KeyRight", "KeyUp".
const char* BindingKey(Action a);

}  // namespace rr
