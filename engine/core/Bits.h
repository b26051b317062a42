#pragma once
// std::bit_cast, which the browser build's standard library does not have yet.
namespace rr {

template <class To, class From>
constexpr To BitCast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

}  // namespace rr
