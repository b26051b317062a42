#pragma once
// The game's touch numbers for a platform's touch points: a new finger takes the
// lowest number that no held finger has, 0 counting as taken while the mouse
// button is held (the mouse is touch 0). Small numbers keep Input's touch list short.
#include <map>

namespace rr {

template <class PlatformId>
class FingerIds {
 public:
  // The finger's number; a finger not yet seen is numbered when `create`, else -1.
  int Number(PlatformId id, bool create, bool mouseHeld) {
    auto it = fingers_.find(id);
    if (it != fingers_.end()) return it->second;
    if (!create) return -1;
    int n = 0;
    while ((n == 0 && mouseHeld) || Taken(n)) ++n;
    fingers_[id] = n;
    return n;
  }
  // The finger left the screen: its number is free again.
  void Release(PlatformId id) { fingers_.erase(id); }
  // Every finger let go at once (focus lost).
  void Clear() { fingers_.clear(); }

 private:
  bool Taken(int n) const {
    for (const auto& f : fingers_) {
      if (f.second == n) return true;
    }
    return false;
  }

  std::map<PlatformId, int> fingers_;
};

}  // namespace rr
