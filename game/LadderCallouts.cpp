#include "game/LadderCallouts.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"
#include "game/RunState.h"
#include "ladders/Ladder.h"

namespace rr {

namespace {
constexpr const char* kKey = "seenLadders";
}  // namespace

const char* LadderCallouts::Line(int kind) {
  switch (kind) {
    case SLIDE_UP: return "SLIDE-UP: THROWS YOU HIGH";
    case SNAKE: return "SNAKE: CARRIES YOU DOWN";
    case REVERSE: return "REVERSE: FLIPS VIEW AND KEYS";
    case FOLLOW: return "FOLLOW: A GHOST COPIES YOU";
    default: return "";
  }
}

int LadderCallouts::Seen(const Settings& st) {
  const int v = st.GetInt(kKey);
  return v >= 0 && v <= ALL ? v : 0;
}

void LadderCallouts::Start() {
  if (const Settings* st = scene().services.settings) seen_ = Seen(*st);
  // Room for the longest line now, so that showing one mid-run allocates nothing.
  if (Text* t = text.Get()) {
    size_t longest = 0;
    for (int kind = SLIDE_UP; kind <= FOLLOW; kind <<= 1) longest = std::max(longest, std::strlen(Line(kind)));
    t->text.reserve(longest);
  }
  Hide();
}

void LadderCallouts::Show(int kind) {
  showing_ = kind;
  left_ = showTime;
  seen_ |= kind;
  // Written to storage with the other settings (pause, quit, the server's
  // answers): a sync here would stall the climb for a frame.
  if (Settings* st = scene().services.settings) st->SetInt(kKey, seen_);
  if (Text* t = text.Get()) {
    t->text = Line(kind);
    t->color.a = 1;
    t->gameObject().SetActive(true);
  }
}

void LadderCallouts::Hide() {
  showing_ = 0;
  left_ = 0;
  if (Text* t = text.Get()) t->gameObject().SetActive(false);
}

void LadderCallouts::Update() {
  const RunState& run = RunState::Current();
  if (!run.inGame) {
    if (showing_) Hide();
    return;
  }
  if (showing_) {
    left_ -= scene().time.deltaTime;
    if (left_ <= 0) {
      Hide();
    } else if (Text* t = text.Get()) {
      t->color.a = fadeTime > 0 ? std::min(1.0f, left_ / fadeTime) : 1.0f;
    }
    return;
  }
  if ((seen_ & ALL) == ALL) return;
  const Camera* cam = scene().mainCamera;
  if (!cam) return;
  const float viewTop = cam->transform().position().y + cam->orthographicSize;
  for (const Ref<GameObject>& w : worlds) {
    const GameObject* parent = w.Get();
    if (!parent || !parent->activeInHierarchy()) continue;
    for (const GameObject* o : parent->children()) {
      const int kind = KindOf(o->tag);
      if (!kind || (seen_ & kind) || o->destroyPending()) continue;
      // In sight once its lowest rung has come below the top of the view.
      const Ladder* l = o->GetComponent<Ladder>();
      const float bottom = o->transform().position().y - 0.5f * static_cast<float>(l ? l->GetHeight() : 0);
      if (bottom < viewTop) {
        Show(kind);
        return;
      }
    }
  }
}

}  // namespace rr
