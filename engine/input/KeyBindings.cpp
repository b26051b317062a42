/*
 * Copies the three moves' keys between an Input and the stored settings, one settings name per
 * move.
 */
#include "engine/input/KeyBindings.h"

#include "engine/storage/Settings.h"

namespace rr {

const char* BindingKey(Action a) {
  switch (a) {
    case Action::Left: return "KeyLeft";
    case Action::Right: return "KeyRight";
    // Action::Up ends here, as would any action without a case, which would then share Up's name.
    default: return "KeyUp";
  }
}

void LoadBindings(Input& input, const Settings& settings) {
  for (Action a : {Action::Left, Action::Right, Action::Up}) {
    if (!settings.HasKey(BindingKey(a))) continue;
    if (auto k = KeyFromName(settings.GetString(BindingKey(a)))) input.Bind(a, *k);
  }
}

void StoreBindings(const Input& input, Settings& settings) {
  for (Action a : {Action::Left, Action::Right, Action::Up}) settings.SetString(BindingKey(a), KeyName(input.binding(a)));
}

}  // namespace rr
