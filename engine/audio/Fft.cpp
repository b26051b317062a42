#include "engine/audio/Fft.h"

#include <cmath>
#include <numbers>

namespace rr {

RealFft::RealFft(int n) : n_(n) {
  const int h = n / 2;
  pow2_ = h >= 1 && (h & (h - 1)) == 0;
  work_.resize(static_cast<std::size_t>(pow2_ ? h : n));
  if (pow2_) {
    twiddle_.resize(static_cast<std::size_t>(h / 2 > 0 ? h / 2 : 1));
    for (int k = 0; k < h / 2; ++k) {
      const double a = -2.0 * std::numbers::pi * k / h;
      twiddle_[static_cast<std::size_t>(k)] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    split_.resize(static_cast<std::size_t>(h + 1));
    for (int k = 0; k <= h; ++k) {
      const double a = -2.0 * std::numbers::pi * k / n;
      split_[static_cast<std::size_t>(k)] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    reverse_.resize(static_cast<std::size_t>(h));
    int bits = 0;
    while ((1 << bits) < h) ++bits;
    for (int i = 0; i < h; ++i) {
      int r = 0;
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      reverse_[static_cast<std::size_t>(i)] = r;
    }
  } else {
    twiddle_.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      const double a = -2.0 * std::numbers::pi * k / n;
      twiddle_[static_cast<std::size_t>(k)] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
  }
}

void RealFft::Forward(const float* in, std::complex<float>* out) {
  using C = std::complex<float>;
  if (!pow2_) {
    for (int k = 0; k <= n_ / 2; ++k) {
      C sum = 0;
      for (int t = 0; t < n_; ++t) sum += in[t] * twiddle_[static_cast<std::size_t>((static_cast<long long>(k) * t) % n_)];
      out[k] = sum;
    }
    return;
  }
  // Even samples as real parts, odd ones as imaginary parts of a half-size transform.
  const int h = n_ / 2;
  for (int i = 0; i < h; ++i) work_[static_cast<std::size_t>(reverse_[static_cast<std::size_t>(i)])] = {in[2 * i], in[2 * i + 1]};
  for (int len = 2; len <= h; len <<= 1) {
    const int half = len / 2;
    const int step = h / len;
    for (int start = 0; start < h; start += len) {
      for (int j = 0; j < half; ++j) {
        const C w = twiddle_[static_cast<std::size_t>(j * step)];
        C& a = work_[static_cast<std::size_t>(start + j)];
        C& b = work_[static_cast<std::size_t>(start + j + half)];
        const C t = b * w;
        b = a - t;
        a = a + t;
      }
    }
  }
  for (int k = 0; k <= h; ++k) {
    const C z = work_[static_cast<std::size_t>(k % h)];
    const C zc = std::conj(work_[static_cast<std::size_t>((h - k) % h)]);
    const C even = 0.5f * (z + zc);
    const C odd = C(0, -0.5f) * (z - zc);
    out[k] = even + split_[static_cast<std::size_t>(k)] * odd;
  }
}

}  // namespace rr
