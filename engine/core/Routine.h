#pragma once
// Stepped routines: C++20 coroutines resumed by the scene once per frame, after
// the per-frame steps. A routine is written as
//   Routine Blink() { while (true) { Toggle(); co_await WaitSeconds{0.5f}; } }
// and started with StartRoutine("Blink", Blink()); its first step runs inside
// that call.
#include <coroutine>
#include <functional>
#include <utility>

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
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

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

namespace detail {
struct WaitAwaiter {
  Wait wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) {
    h.promise().wait = std::move(wait);
    h.promise().wait.fresh = true;
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resume in the next frame.
struct NextFrame {
  detail::WaitAwaiter operator co_await() const { return {Wait{Wait::Kind::NextFrame, 0, {}, false}}; }
};
// Resume once this much game time (scaled by the time scale) has passed.
struct WaitSeconds {
  float seconds;
  detail::WaitAwaiter operator co_await() const { return {Wait{Wait::Kind::GameSeconds, seconds, {}, false}}; }
};
// Resume once this much real time has passed, whatever the time scale.
struct WaitRealSeconds {
  float seconds;
  detail::WaitAwaiter operator co_await() const { return {Wait{Wait::Kind::RealSeconds, seconds, {}, false}}; }
};
// Resume in the first frame (after this one) in which the condition holds.
struct WaitUntil {
  std::function<bool()> condition;
  detail::WaitAwaiter operator co_await() const { return {Wait{Wait::Kind::Until, 0, condition, false}}; }
};

}  // namespace rr
