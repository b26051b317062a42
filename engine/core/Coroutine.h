#pragma once
// The coroutine library under one name. GCC and current libc++ ship <coroutine>;
// the libc++ of the wasm toolchain we build with only has the pre-standard
// <experimental/coroutine>, whose types the compiler looks up in std::experimental.
#if __has_include(<coroutine>)
#include <coroutine>
namespace rr::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace rr::coro
#else
#include <experimental/coroutine>
namespace rr::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace rr::coro
#endif
