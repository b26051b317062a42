#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"

namespace rr {
namespace {

// A panel mid-turn (or any turned element) takes no input: it would be pressed edge-on.
bool Facing(const glm::quat& q) { return std::abs(q.w) > 0.99999f; }

bool OnlySpaces(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

void EventSystem::Awake() {
  if (!current) current = this;
}

EventSystem::~EventSystem() {
  if (current == this) current = nullptr;
}

void EventSystem::OnDestroy() {
  if (current == this) current = nullptr;
}

glm::vec2 EventSystem::CanvasExtent() const {
  if (canvasSize) {
    const glm::vec2 e = canvasSize();
    if (e.x > 0 && e.y > 0) return e;
  }
  if (const Application* app = scene().services.app)
    return glm::vec2(static_cast<float>(app->screenWidth), static_cast<float>(app->screenHeight));
  return glm::vec2(1);
}

glm::vec2 EventSystem::ScreenToCanvas(glm::vec2 pixels) const {
  const Application* app = scene().services.app;
  const glm::vec2 screen = app ? glm::vec2(static_cast<float>(app->screenWidth), static_cast<float>(app->screenHeight))
                               : CanvasExtent();
  if (screen.x <= 0 || screen.y <= 0) return glm::vec2(0);
  if (const float ppu = screenPixelsPerUnit ? screenPixelsPerUnit() : 0.0f; ppu > 0)
    return (pixels - screen * 0.5f) / ppu;
  return (pixels - screen * 0.5f) * (CanvasExtent() / screen);
}

glm::vec2 EventSystem::CanvasToScreen(glm::vec2 canvas) const {
  const Application* app = scene().services.app;
  const glm::vec2 screen = app ? glm::vec2(static_cast<float>(app->screenWidth), static_cast<float>(app->screenHeight))
                               : CanvasExtent();
  if (const float ppu = screenPixelsPerUnit ? screenPixelsPerUnit() : 0.0f; ppu > 0)
    return canvas * ppu + screen * 0.5f;
  return canvas * (screen / CanvasExtent()) + screen * 0.5f;
}

glm::mat4 EventSystem::CanvasFromObject(const GameObject& object) const {
  return glm::inverse(transform().localToWorld()) * object.transform().localToWorld();
}

glm::vec2 EventSystem::CanvasPosition(const GameObject& object) const {
  const glm::mat4 m = CanvasFromObject(object);
  return glm::vec2(m[3][0], m[3][1]);
}

void EventSystem::Layout(GameObject& object, glm::vec2 parentSize, bool hiddenToo) {
  for (GameObject* child : object.children()) {
    // Hidden panels keep their last layout until the canvas size changes.
    if (!hiddenToo && !child->activeSelf()) continue;
    glm::vec2 size = parentSize;
    if (const UIRect* r = child->GetComponent<UIRect>()) {
      if (r->anchored) {
        const glm::vec2 p = (r->anchor - 0.5f) * parentSize + r->anchoredPosition;
        const glm::vec3 old = child->transform().localPosition();
        const glm::vec3 want(std::round(p.x), std::round(p.y), old.z);
        if (want != old) child->transform().SetLocalPosition(want);
      }
      if (r->size.x > 0 && r->size.y > 0) size = r->size;
    }
    Layout(*child, size, hiddenToo);
  }
}

bool EventSystem::Takes(const Selectable& s) const {
  if (!s.isActiveAndEnabled() || !s.interactable || s.gameObject().destroyPending()) return false;
  return Facing(glm::inverse(transform().rotation()) * s.transform().rotation());
}

void EventSystem::CollectLive(GameObject& object) {
  if (!object.activeSelf() || object.destroyPending()) return;
  if (const Panel* p = object.GetComponent<Panel>(); p && !p->interactable) return;
  for (const auto& c : object.components()) {
    if (auto* s = ComponentCast<Selectable>(c.get()); s && Takes(*s)) live_.push_back(s);
    if (auto* p = ComponentCast<Panel>(c.get());
        p && p->enabled() && Facing(glm::inverse(transform().rotation()) * p->transform().rotation()))
      panels_.push_back(p);
  }
  for (GameObject* child : object.children()) CollectLive(*child);
}

void EventSystem::CollectLive() {
  live_.clear();
  panels_.clear();
  for (GameObject* child : gameObject().children()) CollectLive(*child);
}

Selectable* EventSystem::HitTest(glm::vec2 p) {
  CollectLive();
  for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
    Selectable* s = *it;
    const UIRect* r = s->gameObject().GetComponent<UIRect>();
    if (!r || r->size.x <= 0 || r->size.y <= 0) continue;
    const glm::mat4 m = CanvasFromObject(s->gameObject());
    const glm::mat2 a(m[0][0], m[0][1], m[1][0], m[1][1]);
    if (std::abs(glm::determinant(a)) < 1e-6f) continue;  // edge-on or scaled to nothing
    const glm::vec2 local = glm::inverse(a) * (p - glm::vec2(m[3][0], m[3][1]));
    if (std::abs(local.x) <= r->size.x * 0.5f && std::abs(local.y) <= r->size.y * 0.5f) return s;
  }
  return nullptr;
}

void EventSystem::DragSlider(Selectable& s, glm::vec2 p) {
  auto* slider = dynamic_cast<Slider*>(&s);
  const UIRect* r = s.gameObject().GetComponent<UIRect>();
  if (!slider || !r || r->size.x <= 0) return;
  const glm::mat4 m = CanvasFromObject(s.gameObject());
  const glm::mat2 a(m[0][0], m[0][1], m[1][0], m[1][1]);
  if (std::abs(glm::determinant(a)) < 1e-6f) return;
  const glm::vec2 local = glm::inverse(a) * (p - glm::vec2(m[3][0], m[3][1]));
  slider->SetNormalized(local.x / r->size.x + 0.5f);
}

void EventSystem::SetFocus(Selectable* s) {
  if (auto* old = dynamic_cast<InputField*>(focused.Get()); old && old != s) old->editing = false;
  focused = s;
}

void EventSystem::MoveFocus(int step) {
  CollectLive();
  std::vector<Selectable*> nav;
  for (Selectable* s : live_)
    if (s->navigable) nav.push_back(s);
  if (nav.empty()) return;
  const auto at = std::find(nav.begin(), nav.end(), focused.Get());
  const int n = static_cast<int>(nav.size());
  int i = at == nav.end() ? (step > 0 ? -1 : 0) : static_cast<int>(at - nav.begin());
  i = ((i + step) % n + n) % n;
  SetFocus(nav[static_cast<size_t>(i)]);
}

void EventSystem::Submit() {
  Selectable* s = focused.Get();
  if (!s || !Takes(*s)) return;
  if (auto* b = dynamic_cast<Button*>(s)) {
    b->Press();
  } else if (auto* f = dynamic_cast<InputField*>(s)) {
    f->editing = true;
    f->End();
  }
}

void EventSystem::Back() {
  CollectLive();
  for (auto it = panels_.rbegin(); it != panels_.rend(); ++it) {
    if ((*it)->onBack) {
      (*it)->onBack();
      return;
    }
  }
}

void EventSystem::Pointer() {
  Input* in = scene().services.input;
  if (!in) return;
  fingers_.clear();
  for (int i = 0; i < in->touchCount(); ++i) {
    const Touch t = in->GetTouch(i);
    const glm::vec2 p = ScreenToCanvas(t.position);
    const bool seen = std::find(lastFingers_.begin(), lastFingers_.end(), t.fingerId) != lastFingers_.end();
    const bool mine = t.fingerId == pressedFinger_;
    if (t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) fingers_.push_back(t.fingerId);

    if (t.phase == TouchPhase::Began || (!seen && !mine && t.phase == TouchPhase::Ended)) {
      keyboardMode = false;
      Selectable* hit = pressedFinger_ < 0 ? HitTest(p) : nullptr;
      if (auto* f = dynamic_cast<InputField*>(focused.Get()); f && f != hit) f->editing = false;
      if (!hit) continue;
      if (auto* f = dynamic_cast<InputField*>(hit)) {
        SetFocus(f);
        f->editing = true;
        f->End();
      } else if (dynamic_cast<Slider*>(hit)) {
        SetFocus(hit);
        DragSlider(*hit, p);
      } else if (auto* list = dynamic_cast<ScrollList*>(hit)) {
        SetFocus(hit);
        list->BeginDrag(p);
      }
      if (t.phase == TouchPhase::Ended) {  // down and up within one frame: a tap
        if (auto* b = dynamic_cast<Button*>(hit)) {
          b->Press();
          return;
        }
        continue;
      }
      pressed_ = hit;
      pressedFinger_ = t.fingerId;
    } else if (mine) {
      Selectable* s = pressed_.Get();
      if (t.phase == TouchPhase::Moved || t.phase == TouchPhase::Stationary) {
        if (s && Takes(*s)) {
          DragSlider(*s, p);
          if (auto* list = dynamic_cast<ScrollList*>(s)) list->DragTo(p);
        }
        continue;
      }
      pressed_ = nullptr;
      pressedFinger_ = -1;
      if (t.phase == TouchPhase::Ended && s) {
        if (auto* b = dynamic_cast<Button*>(s); b && HitTest(p) == b) {
          b->Press();
          return;
        }
      }
    }
  }
  lastFingers_ = fingers_;
  if (pressedFinger_ >= 0 && std::find(fingers_.begin(), fingers_.end(), pressedFinger_) == fingers_.end()) {
    pressed_ = nullptr;
    pressedFinger_ = -1;
  }
}

void EventSystem::Keys() {
  Input* in = scene().services.input;
  if (!in) return;
  auto down = [in](Key k) { return in->GetKeyDown(k); };
  const std::string& typed = in->textInput();

  auto* field = dynamic_cast<InputField*>(focused.Get());
  if (field && !Takes(*field)) field = nullptr;
  if (!field || !field->editing) {
    // Typing on a screen with a name field goes to that field.
    if (!typed.empty() && !OnlySpaces(typed) && !field) {
      CollectLive();
      for (Selectable* s : live_) {
        if (auto* f = dynamic_cast<InputField*>(s)) {
          SetFocus(f);
          f->End();
          field = f;
          break;
        }
      }
    }
    if (field && (!typed.empty() || down(Key::Backspace))) field->editing = true;
  }

  if (field && field->editing) {
    keyboardMode = true;
    if (!typed.empty()) field->Insert(typed);
    if (down(Key::Backspace)) field->Backspace();
    if (down(Key::Delete)) field->Delete();
    if (down(Key::Home)) field->Home();
    if (down(Key::End)) field->End();
    if (down(Key::Left)) field->MoveCaret(-1);
    if (down(Key::Right)) field->MoveCaret(1);
    if (down(Key::Enter) || down(Key::Tab) || down(Key::Down)) {
      field->editing = false;
      MoveFocus(1);
    } else if (down(Key::Up)) {
      field->editing = false;
      MoveFocus(-1);
    } else if (down(Key::Escape)) {
      field->editing = false;
    }
    return;
  }

  Selectable* s = focused.Get();
  if (auto* list = dynamic_cast<ScrollList*>(s); list && Takes(*list)) {
    const bool page = down(Key::PageDown) || down(Key::PageUp);
    const float by = down(Key::PageDown) ? list->pageHeight()
                     : down(Key::PageUp) ? -list->pageHeight()
                     : down(Key::Down)   ? list->rowHeight
                     : down(Key::Up)     ? -list->rowHeight
                                         : 0.0f;
    if (by != 0) {
      keyboardMode = true;
      // At either end the arrows move the focus on, as elsewhere.
      if (list->ScrollBy(by) || page) return;
    }
  }
  auto* slider = dynamic_cast<Slider*>(s);
  const bool nav = down(Key::Tab) || down(Key::Down) || down(Key::Up) || down(Key::Left) || down(Key::Right);
  if (nav || down(Key::Enter) || down(Key::Space) || down(Key::PadA)) keyboardMode = true;
  if (down(Key::Tab) || down(Key::Down)) {
    MoveFocus(1);
  } else if (down(Key::Up)) {
    MoveFocus(-1);
  } else if (down(Key::Left) || down(Key::Right)) {
    const int dir = down(Key::Right) ? 1 : -1;
    if (slider && Takes(*slider)) {
      slider->SetNormalized(slider->normalized() + slider->keyStep * static_cast<float>(dir));
    } else {
      MoveFocus(dir);
    }
  } else if (down(Key::Enter) || down(Key::Space) || down(Key::PadA)) {
    Submit();
  } else if (down(Key::Escape) || down(Key::PadB) || down(Key::PadStart)) {
    Back();
  }
}

void EventSystem::UpdateVisuals() {
  // Every shown element, taking input or not: a panel turning in shows its look too.
  // The walk's stack is kept between frames, so a warm frame allocates nothing.
  std::vector<GameObject*>& stack = visualStack_;
  stack.assign(gameObject().children().rbegin(), gameObject().children().rend());
  wantsTextInput = false;
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    if (!o->activeSelf()) continue;
    for (const auto& c : o->components()) {
      auto* s = ComponentCast<Selectable>(c.get());
      if (!s || !s->enabled()) continue;
      Selectable::State st = Selectable::State::Normal;
      auto* f = ComponentCast<InputField>(s);
      if (!s->interactable) {
        st = Selectable::State::Disabled;
      } else if (pressed_.Get() == s) {
        st = Selectable::State::Pressed;
      } else if (focused.Get() == s && (keyboardMode || (f && f->editing))) {
        st = Selectable::State::Focused;
      }
      s->ShowState(st);
      if (f) {
        if (focused.Get() != f) f->editing = false;
        wantsTextInput |= f->editing;
        f->Refresh(scene().time.unscaledTime);
      }
      if (auto* sl = ComponentCast<Slider>(s)) {
        const UIRect* r = o->GetComponent<UIRect>();
        if (GameObject* h = sl->handle.Get(); h && r) {
          glm::vec3 p = h->transform().localPosition();
          p.x = std::round((sl->normalized() - 0.5f) * r->size.x);
          h->transform().SetLocalPosition(p);
        }
      }
    }
    for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) stack.push_back(*it);
  }
}

void EventSystem::Update() {
  const glm::vec2 extent = CanvasExtent();
  Layout(gameObject(), extent, extent != laidOutExtent_);
  laidOutExtent_ = extent;
  CollectLive();
  // Keep the focus on something that takes input: the shown panel's first choice.
  if (Selectable* f = focused.Get(); !f || std::find(live_.begin(), live_.end(), f) == live_.end()) {
    Selectable* pick = nullptr;
    for (auto it = panels_.rbegin(); it != panels_.rend() && !pick; ++it) {
      if (Selectable* first = (*it)->firstSelected.Get(); first && Takes(*first)) pick = first;
    }
    for (Selectable* s : live_) {
      if (!pick && s->navigable) pick = s;
    }
    SetFocus(pick);
  }
  Pointer();
  Keys();
  UpdateVisuals();
}

}  // namespace rr
