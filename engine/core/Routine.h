#pragma once
// Stepped routines: C++20 coroutines resumed by the scene once per frame, after
// the per-frame steps. A routine is written as
//   Routine Blink() { while (true) { Toggle(); co_await WaitSeconds{0.5f}; } }
// and started with StartRoutine("Blink", Blink()); its first step runs inside
// that call.
#include <cstddef>
#include <functional>
#include <utility>

#include "engine/core/BlockPool.h"
#include "engine/core/Coroutine.h"

namespace rr {

// What a suspended routine waits for.
struct Wait {
  enum class Kind { NextFrame, GameSeconds, RealSeconds, Until } kind = Kind::NextFrame;
  float seconds = 0;
  std::function<bool()> until;
  bool fresh = false;  // set on suspension; the scheduler turns it into a deadline
};

class Routine {
 public:
  struct promise_type {
    Wait wait;
    // Frames come from the block lists: effects start a routine per burst, and a
    // warm game's bursts then reuse the frames of the ones that ended.
    static void* operator new(std::size_t size) { return TakeBlock(size); }
    static void operator delete(void* p, std::size_t size) noexcept { GiveBlock(p, size); }
    Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  Handle Release() { return std::exchange(handle_, {}); }

 private:
  Handle handle_{};
};

// The waits are their own awaiters (no operator co_await): GCC 12 mishandles
// temporaries returned from operator co_await.
namespace detail {
struct AwaitBase {
  bool await_ready() const noexcept { return false; }
  void await_resume() const noexcept {}
};
inline void Suspend(Routine::Handle h, Wait::Kind kind, float seconds, const std::function<bool()>* until) {
  Wait& w = h.promise().wait;
  w.kind = kind;
  w.seconds = seconds;
  if (until) {
    w.until = *until;
  } else {
    w.until = nullptr;
  }
  w.fresh = true;
}
}  // namespace detail

// Resume in the next frame.
struct NextFrame : detail::AwaitBase {
  void await_suspend(Routine::Handle h) const { detail::Suspend(h, Wait::Kind::NextFrame, 0, nullptr); }
};
// Resume once this much game time (scaled by the time scale) has passed.
struct WaitSeconds : detail::AwaitBase {
  explicit WaitSeconds(float s) : seconds(s) {}
  float seconds;
  void await_suspend(Routine::Handle h) const { detail::Suspend(h, Wait::Kind::GameSeconds, seconds, nullptr); }
};
// Resume once this much real time has passed, whatever the time scale.
struct WaitRealSeconds : detail::AwaitBase {
  explicit WaitRealSeconds(float s) : seconds(s) {}
  float seconds;
  void await_suspend(Routine::Handle h) const { detail::Suspend(h, Wait::Kind::RealSeconds, seconds, nullptr); }
};
// Resume in the first frame (after this one) in which *flag is true, e.g. an HTTP
// request's `done`. The flag must outlive the wait.
struct WaitFlag : detail::AwaitBase {
  explicit WaitFlag(const bool* f) : flag(f) {}
  const bool* flag;
  void await_suspend(Routine::Handle h) const {
    const bool* f = flag;
    const std::function<bool()> condition = [f] { return f == nullptr || *f; };
    detail::Suspend(h, Wait::Kind::Until, 0, &condition);
  }
};

// Resume in the first frame (after this one) in which the condition holds.
// GCC 12 destroys non-trivial temporaries of a co_await expression twice: keep the
// wait in a named variable (`WaitUntil w{...}; co_await w;`), or use WaitFlag.
struct WaitUntil : detail::AwaitBase {
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  std::function<bool()> condition;
  void await_suspend(Routine::Handle h) const { detail::Suspend(h, Wait::Kind::Until, 0, &condition); }
};

}  // namespace rr
