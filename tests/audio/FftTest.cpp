#include "engine/audio/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace rr {
namespace {

// The radix-2 path and the direct fallback both agree with the textbook sum.
TEST(RealFft, MatchesADirectTransform) {
  for (int n : {2, 4, 8, 64, 2048, 6, 12}) {
    std::vector<float> in(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) in[static_cast<std::size_t>(t)] = std::sin(0.37f * t) + 0.25f * std::cos(1.9f * t) + 0.1f;
    std::vector<std::complex<float>> out(static_cast<std::size_t>(n / 2 + 1));
    RealFft fft(n);
    fft.Forward(in.data(), out.data());
    for (int k = 0; k <= n / 2; ++k) {
      std::complex<double> want = 0;
      for (int t = 0; t < n; ++t) want += static_cast<double>(in[static_cast<std::size_t>(t)]) * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
      const std::complex<float> got = out[static_cast<std::size_t>(k)];
      EXPECT_NEAR(got.real(), want.real(), 2e-3 * std::sqrt(n)) << "n=" << n << " k=" << k;
      EXPECT_NEAR(got.imag(), want.imag(), 2e-3 * std::sqrt(n)) << "n=" << n << " k=" << k;
    }
  }
}

}  // namespace
}  // namespace rr
