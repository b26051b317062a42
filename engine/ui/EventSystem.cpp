/*
 * Runs a UI canvas: places its rectangles, routes touches and keys to the elements that take
 * input, and shows their states. The object tree below it is flattened into lists, rebuilt when
 * the tree's version changes. Update runs layout, the collecting of live elements, the repair of
 * the focus, Pointer, Keys and UpdateVisuals in that order. Layout comes first because hit tests
 * use the positions it sets, and the visuals come last so that they show this frame's input.
 * Pointer and Keys share the focus, keyboardMode and the live elements.
 */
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

// True for empty text as well. Keys uses it so that a typed space stays a button press and does
// not pull the focus to a text field.
bool OnlySpaces(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

// The first one to wake becomes current; later ones leave it in place.
void EventSystem::Awake() {
  if (!current) current = this;
}

EventSystem::~EventSystem() {
  if (current == this) current = nullptr;
}

// Only the holder clears current, so the end of a second event system does not unset the first.
void EventSystem::OnDestroy() {
  if (current == this) current = nullptr;
}

// Tries the canvasSize hook, then the screen size in pixels, then 1 x 1. A hook result with a zero
// or negative side is passed over.
glm::vec2 EventSystem::CanvasExtent() const {
  if (canvasSize) {
    const glm::vec2 e = canvasSize();
    if (e.x > 0 && e.y > 0) return e;
  }
  if (const Application* app = scene().services.app)
    return glm::vec2(static_cast<float>(app->screenWidth), static_cast<float>(app->screenHeight));
  return glm::vec2(1);
}

// Moves the origin from the screen's corner to its centre, then scales. On an 800 x 600 screen at
// 2 pixels per unit, pixel (600, 300) becomes (200, 0) / 2 = (100, 0). Without a pixels-per-unit
// value each axis is scaled by canvas extent over screen size.
glm::vec2 EventSystem::ScreenToCanvas(glm::vec2 pixels) const {
  const Application* app = scene().services.app;
  const glm::vec2 screen = app ? glm::vec2(static_cast<float>(app->screenWidth), static_cast<float>(app->screenHeight))
                               : CanvasExtent();
  if (screen.x <= 0 || screen.y <= 0) return glm::vec2(0);
  if (const float ppu = screenPixelsPerUnit ? screenPixelsPerUnit() : 0.0f; ppu > 0)
    return (pixels - screen * 0.5f) / ppu;
  return (pixels - screen * 0.5f) * (CanvasExtent() / screen);
}

// Undoes ScreenToCanvas in the opposite order, scaling first and then adding half the screen:
// (100, 0) goes back to (600, 300) in the example there.
glm::vec2 EventSystem::CanvasToScreen(glm::vec2 canvas) const {
  const Application* app = scene().services.app;
  const glm::vec2 screen = app ? glm::vec2(static_cast<float>(app->screenWidth), static_cast<float>(app->screenHeight))
                               : CanvasExtent();
  if (const float ppu = screenPixelsPerUnit ? screenPixelsPerUnit() : 0.0f; ppu > 0)
    return canvas * ppu + screen * 0.5f;
  return canvas * (screen / CanvasExtent()) + screen * 0.5f;
}

// Goes through world space and back by the canvas's own inverse, so hit tests work wherever the
// canvas stands and however it is turned.
glm::mat4 EventSystem::CanvasFromObject(const GameObject& object) const {
  return glm::inverse(transform().localToWorld()) * object.transform().localToWorld();
}

glm::vec2 EventSystem::CanvasPosition(const GameObject& object) const {
  const glm::mat4 m = CanvasFromObject(object);
  // The fourth column is the translation, which is where the object's origin lands on the canvas.
  return glm::vec2(m[3][0], m[3][1]);
}

// The lists hold pointers into the tree, so Layout, CollectLive and UpdateVisuals check this and
// rebuild before they use them.
bool EventSystem::Stale() const { return !flattened_ || gameObject().treeVersion() != flattenedVersion_; }

// Walks depth first, passing down the indexes of the nearest rect and gate (-1 for none) and two
// flags that, once set, hold for the whole subtree. Hidden objects still enter rects_, so a change
// of canvas size can lay them out. Candidates must be neither hidden nor leaving, while visuals_
// asks only for not hidden, so an object about to be destroyed keeps its look.
void EventSystem::Flatten(GameObject& object, int rect, int gate, bool hidden, bool leaving) {
  hidden |= !object.activeSelf();
  leaving |= object.destroyPending();
  if (const UIRect* r = object.GetComponent<UIRect>()) {
    rects_.push_back({&object, r, rect, hidden});
    rect = static_cast<int>(rects_.size()) - 1;
    if (!hidden) shownRects_.push_back(static_cast<uint32_t>(rect));
  }
  if (!hidden && !leaving) {
    if (const Panel* p = object.GetComponent<Panel>()) {
      // Added before this object's components are listed, so a panel's interactable flag also
      // governs the panel itself and any selectable on the same object.
      gates_.push_back({p, gate});
      gate = static_cast<int>(gates_.size()) - 1;
    }
    for (const auto& c : object.components()) {
      auto* s = ComponentCast<Selectable>(c.get());
      auto* p = ComponentCast<Panel>(c.get());
      if (s || p) candidates_.push_back({s, p, gate});
    }
  }
  if (!hidden) {
    for (const auto& c : object.components()) {
      if (auto* s = ComponentCast<Selectable>(c.get()))
        visuals_.push_back({s, ComponentCast<InputField>(s), ComponentCast<Slider>(s), object.GetComponent<UIRect>()});
    }
  }
  for (GameObject* child : object.children()) Flatten(*child, rect, gate, hidden, leaving);
}

void EventSystem::Flatten() {
  rects_.clear();
  shownRects_.clear();
  gates_.clear();
  candidates_.clear();
  visuals_.clear();
  for (GameObject* child : gameObject().children()) Flatten(*child, -1, -1, false, false);
  flattened_ = true;
  flattenedVersion_ = gameObject().treeVersion();
}

void EventSystem::Layout(glm::vec2 extent, bool hiddenToo) {
  if (Stale()) Flatten();
  // Parents come before their children, so each entry finds its parent's size worked out.
  // Hidden panels keep their last layout until the canvas size changes; a shown
  // element's parents are all shown.
  rectSizes_.resize(rects_.size());
  const size_t n = hiddenToo ? rects_.size() : shownRects_.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t i = hiddenToo ? k : shownRects_[k];
    const RectEntry& e = rects_[i];
    const glm::vec2 parentSize = e.parent < 0 ? extent : rectSizes_[static_cast<size_t>(e.parent)];
    const UIRect* r = e.rect;
    if (r->anchored) {
      // Anchor 0.5 is the parent's centre and 1 its far edge. In a parent 200 wide, anchor 1 with
      // an offset of -30 gives 0.5 * 200 - 30 = 70.
      const glm::vec2 p = (r->anchor - 0.5f) * parentSize + r->anchoredPosition;
      const glm::vec3 old = e.object->transform().localPosition();
      // Rounded to whole canvas units, with z kept; the transform is written only when the result
      // differs.
      const glm::vec3 want(std::round(p.x), std::round(p.y), old.z);
      if (want != old) e.object->transform().SetLocalPosition(want);
    }
    // An element without a size of its own takes its parent's and hands it on to its children.
    rectSizes_[i] = r->size.x > 0 && r->size.y > 0 ? r->size : parentSize;
  }
}

bool EventSystem::Takes(const Selectable& s) const { return Takes(s, glm::inverse(transform().rotation())); }

// Looks at the element itself; the interactable flags of the panels above it are applied in
// CollectLive. The inverse canvas rotation is passed in so that a loop works it out once.
bool EventSystem::Takes(const Selectable& s, const glm::quat& fromCanvas) const {
  if (!s.isActiveAndEnabled() || !s.interactable || s.gameObject().destroyPending()) return false;
  return Facing(fromCanvas * s.transform().rotation());
}

void EventSystem::CollectLive() {
  if (Stale()) Flatten();
  live_.clear();
  panels_.clear();
  gateOpen_.resize(gates_.size());
  for (size_t i = 0; i < gates_.size(); ++i) {
    const Gate& g = gates_[i];
    // A gate is stored after its parent, so the parent's answer is ready here, and one closed
    // panel closes those nested in it.
    gateOpen_[i] = (g.parent < 0 || gateOpen_[static_cast<size_t>(g.parent)]) && g.panel->interactable;
  }
  const glm::quat fromCanvas = glm::inverse(transform().rotation());
  for (const Candidate& c : candidates_) {
    if (c.gate >= 0 && !gateOpen_[static_cast<size_t>(c.gate)]) continue;
    if (c.selectable && Takes(*c.selectable, fromCanvas)) live_.push_back(c.selectable);
    if (Panel* p = c.panel; p && p->enabled() && Facing(fromCanvas * p->transform().rotation())) panels_.push_back(p);
  }
}

Selectable* EventSystem::HitTest(glm::vec2 p) {
  CollectLive();
  // Backwards through tree order, so where elements overlap a child is hit before its parent and a
  // later sibling before an earlier one.
  for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
    Selectable* s = *it;
    const UIRect* r = s->gameObject().GetComponent<UIRect>();
    if (!r || r->size.x <= 0 || r->size.y <= 0) continue;
    const glm::mat4 m = CanvasFromObject(s->gameObject());
    const glm::mat2 a(m[0][0], m[0][1], m[1][0], m[1][1]);
    if (std::abs(glm::determinant(a)) < 1e-6f) continue;  // edge-on or scaled to nothing
    // Brings the point into the element's own space, measured from its centre, which accounts for
    // scale. At scale 2 and size 40, a point 30 to the right of the centre becomes 15, within the
    // half size of 20, so it hits.
    const glm::vec2 local = glm::inverse(a) * (p - glm::vec2(m[3][0], m[3][1]));
    if (std::abs(local.x) <= r->size.x * 0.5f && std::abs(local.y) <= r->size.y * 0.5f) return s;
  }
  return nullptr;
}

// Does nothing for an element that is not a slider, so Pointer can call it for whatever is
// pressed.
void EventSystem::DragSlider(Selectable& s, glm::vec2 p) {
  auto* slider = ComponentCast<Slider>(&s);
  const UIRect* r = s.gameObject().GetComponent<UIRect>();
  if (!slider || !r || r->size.x <= 0) return;
  const glm::mat4 m = CanvasFromObject(s.gameObject());
  const glm::mat2 a(m[0][0], m[0][1], m[1][0], m[1][1]);
  if (std::abs(glm::determinant(a)) < 1e-6f) return;
  const glm::vec2 local = glm::inverse(a) * (p - glm::vec2(m[3][0], m[3][1]));
  // Local x runs from minus to plus half the width: on a width of 100, x = 25 gives 0.75. Beyond
  // the ends the result leaves 0 to 1 and is passed on as it is.
  slider->SetNormalized(local.x / r->size.x + 0.5f);
}

// A field that loses the focus stops editing, but gaining it does not start editing; callers do
// that. Null clears the focus.
void EventSystem::SetFocus(Selectable* s) {
  if (auto* old = ComponentCast<InputField>(focused.Get()); old && old != s) old->editing = false;
  focused = s;
}

void EventSystem::MoveFocus(int step) {
  CollectLive();
  std::vector<Selectable*>& nav = nav_;
  nav.clear();
  for (Selectable* s : live_)
    if (s->navigable) nav.push_back(s);
  if (nav.empty()) return;
  const auto at = std::find(nav.begin(), nav.end(), focused.Get());
  const int n = static_cast<int>(nav.size());
  // With no focused element in the list, a forward step starts from -1 and lands on the first, and
  // a backward step starts from 0 and wraps to the last.
  int i = at == nav.end() ? (step > 0 ? -1 : 0) : static_cast<int>(at - nav.begin());
  // % keeps the sign in C++, so n is added: with n = 4, (0 - 1) % 4 is -1, and adding 4 gives 3.
  i = ((i + step) % n + n) % n;
  SetFocus(nav[static_cast<size_t>(i)]);
}

// Presses a button or opens a field for editing; other kinds ignore it.
void EventSystem::Submit() {
  Selectable* s = focused.Get();
  if (!s || !Takes(*s)) return;
  if (auto* b = ComponentCast<Button>(s)) {
    b->Press();
  } else if (auto* f = ComponentCast<InputField>(s)) {
    f->editing = true;
    f->End();
  }
}

// Asks the panels from last to first in tree order, so a nested or later one answers before those
// behind it.
void EventSystem::Back() {
  CollectLive();
  for (auto it = panels_.rbegin(); it != panels_.rend(); ++it) {
    if ((*it)->onBack) {
      (*it)->onBack();
      // Stops at once: the handler may have changed the panels this loop walks.
      return;
    }
  }
}

// Follows one finger at a time: pressed_ and pressedFinger_ last from touch down to lift. Another
// finger coming down meanwhile hits nothing, though it still ends the editing of a field.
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

    // An Ended touch from a finger not seen last frame went down and up between two frames, so it
    // is handled as a touch down and finished as a tap below.
    if (t.phase == TouchPhase::Began || (!seen && !mine && t.phase == TouchPhase::Ended)) {
      keyboardMode = false;
      Selectable* hit = pressedFinger_ < 0 ? HitTest(p) : nullptr;
      if (auto* f = ComponentCast<InputField>(focused.Get()); f && f != hit) f->editing = false;
      if (!hit) continue;
      if (auto* f = ComponentCast<InputField>(hit)) {
        SetFocus(f);
        f->editing = true;
        f->End();
      } else if (ComponentCast<Slider>(hit)) {
        SetFocus(hit);
        DragSlider(*hit, p);
      } else if (auto* list = ComponentCast<ScrollList>(hit)) {
        SetFocus(hit);
        list->BeginDrag(p);
      }
      if (t.phase == TouchPhase::Ended) {  // down and up within one frame: a tap
        if (auto* b = ComponentCast<Button>(hit)) {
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
        // Checked on each move: an element that stops taking input while held stays pressed but is
        // no longer dragged.
        if (s && Takes(*s)) {
          DragSlider(*s, p);
          if (auto* list = ComponentCast<ScrollList>(s)) list->DragTo(p);
        }
        continue;
      }
      // Released before Press() runs, so code set off by the press finds no finger still held.
      pressed_ = nullptr;
      pressedFinger_ = -1;
      if (t.phase == TouchPhase::Ended && s) {
        // The finger must lift over the same button it went down on; sliding off cancels the
        // press.
        if (auto* b = ComponentCast<Button>(s); b && HitTest(p) == b) {
          b->Press();
          return;
        }
      }
    }
  }
  lastFingers_ = fingers_;
  // A finger can vanish without an Ended or Canceled touch. Left set, pressedFinger_ would keep
  // later touches from hitting anything.
  if (pressedFinger_ >= 0 && std::find(fingers_.begin(), fingers_.end(), pressedFinger_) == fingers_.end()) {
    pressed_ = nullptr;
    pressedFinger_ = -1;
  }
}

// Keys go first to a field being edited, then to a focused scroll list, and what is left moves the
// focus, submits or goes back.
void EventSystem::Keys() {
  Input* in = scene().services.input;
  if (!in) return;
  auto down = [in](Key k) { return in->GetKeyDown(k); };
  const std::string& typed = in->textInput();

  auto* field = ComponentCast<InputField>(focused.Get());
  if (field && !Takes(*field)) field = nullptr;
  if (!field || !field->editing) {
    // Typing on a screen with a name field goes to that field.
    if (!typed.empty() && !OnlySpaces(typed) && !field) {
      CollectLive();
      for (Selectable* s : live_) {
        if (auto* f = ComponentCast<InputField>(s)) {
          SetFocus(f);
          f->End();
          field = f;
          break;
        }
      }
    }
    // A focused field opens at the first typed text or Backspace, with no Enter needed; the block
    // below then applies that same input in this frame.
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
    // Ends here so that no key counts twice: the Enter that closes a field must not also submit
    // the element focused next.
    return;
  }

  Selectable* s = focused.Get();
  if (auto* list = ComponentCast<ScrollList>(s); list && Takes(*list)) {
    // Page keys stay with the list even at its ends, while an arrow that cannot scroll goes on to
    // the focus moves below.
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
  auto* slider = ComponentCast<Slider>(s);
  const bool nav = down(Key::Tab) || down(Key::Down) || down(Key::Up) || down(Key::Left) || down(Key::Right);
  if (nav || down(Key::Enter) || down(Key::Space) || down(Key::PadA)) keyboardMode = true;
  if (down(Key::Tab) || down(Key::Down)) {
    MoveFocus(1);
  } else if (down(Key::Up)) {
    MoveFocus(-1);
  } else if (down(Key::Left) || down(Key::Right)) {
    const int dir = down(Key::Right) ? 1 : -1;
    // On a slider these keys change the value instead of the focus: with a keyStep of 0.1, Right
    // asks for 0.6 from 0.5.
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
  if (Stale()) Flatten();
  ++visualsPass_;
  wantsTextInput = false;
  for (size_t i = 0; i < visuals_.size(); ++i) {
    const Visual v = visuals_[i];  // a copy: the list is flattened again if a look changes the tree
    Selectable* s = v.selectable;
    // The pass number marks elements already shown, so a restart of this loop skips them. The
    // owner is compared as well because each event system counts its own passes.
    if (s->visualsBy_ == this && s->visualsPass_ == visualsPass_) continue;
    s->visualsBy_ = this;
    s->visualsPass_ = visualsPass_;
    if (!s->enabled()) continue;
    Selectable::State st = Selectable::State::Normal;
    InputField* f = v.field;
    // Disabled wins over Pressed, and Pressed over Focused. Focus shows only in keyboard mode or
    // on a field being edited, so a touched button keeps no highlight.
    if (!s->interactable) {
      st = Selectable::State::Disabled;
    } else if (pressed_.Get() == s) {
      st = Selectable::State::Pressed;
    } else if (focused.Get() == s && (keyboardMode || (f && f->editing))) {
      st = Selectable::State::Focused;
    }
    s->ShowState(st);
    if (f) {
      // Catches a focus that changed without SetFocus, so an unfocused field does not keep asking
      // for text input.
      if (focused.Get() != f) f->editing = false;
      wantsTextInput |= f->editing;
      f->Refresh(scene().time.unscaledTime);
    }
    if (Slider* sl = v.slider) {
      if (GameObject* h = sl->handle.Get(); h && v.rect) {
        glm::vec3 p = h->transform().localPosition();
        // The handle's offset from the slider's centre: 0.75 on a width of 200 gives 0.25 * 200 =
        // 50.
        p.x = std::round((sl->normalized() - 0.5f) * v.rect->size.x);
        h->transform().SetLocalPosition(p);
      }
    }
    if (Stale()) {
      // Start over on the new tree; what was shown this pass is skipped.
      Flatten();
      // The loop's ++i wraps this to 0.
      i = static_cast<size_t>(-1);
    }
  }
}

void EventSystem::Update() {
  const glm::vec2 extent = CanvasExtent();
  Layout(extent, extent != laidOutExtent_);
  laidOutExtent_ = extent;
  CollectLive();
  // Keep the focus on something that takes input: the shown panel's first choice.
  if (Selectable* f = focused.Get(); !f || std::find(live_.begin(), live_.end(), f) == live_.end()) {
    Selectable* pick = nullptr;
    // The last panel whose firstSelected takes input decides; failing that, the first navigable
    // live element is picked. With neither, the focus is cleared.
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
