/*
 * Checks RealFft against two references: a direct sum in double precision, matched within a
 * tolerance, and a plain float radix-2 transform, matched exactly. Forward reads n real samples
 * and fills n / 2 + 1 complex bins, which sets the size of the output buffers. Sizes that are not
 * powers of two appear only in the first test, since the radix-2 reference cannot handle them.
 */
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
      // The allowance grows with the square root of the size as rounding errors add up: 0.016 for
      // n = 64, about 0.09 for n = 2048.
      EXPECT_NEAR(got.real(), want.real(), 2e-3 * std::sqrt(n)) << "n=" << n << " k=" << k;
      EXPECT_NEAR(got.imag(), want.imag(), 2e-3 * std::sqrt(n)) << "n=" << n << " k=" << k;
    }
  }
}

// The plain std::complex radix-2 transform the spectrum has always used: the fast
// path must give the very same floats, so the pictures of a seed never change.
std::vector<std::complex<float>> PlainRadix2(const std::vector<float>& in) {
  using C = std::complex<float>;
  const int n = static_cast<int>(in.size());
  const int h = n / 2;
  int bits = 0;
  while ((1 << bits) < h) ++bits;
  std::vector<C> work(static_cast<std::size_t>(h));
  for (int i = 0; i < h; ++i) {
    int r = 0;
    // Reverses the low `bits` bits of i, the input order the in-place passes below need. With h =
    // 8, pair 1 (001) goes to slot 4 (100) and pair 3 (011) to slot 6 (110).
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    // Even samples become real parts and odd samples imaginary parts, so n real values need a
    // complex transform of only half the length.
    work[static_cast<std::size_t>(r)] = {in[static_cast<std::size_t>(2 * i)], in[static_cast<std::size_t>(2 * i + 1)]};
  }
  auto unit = [](int k, int m) {
    // The angle stays in double and only the results are rounded to float; computing it in float
    // could change the last bits of the reference.
    const double a = -2.0 * std::numbers::pi * k / m;
    return C(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
  };
  for (int len = 2; len <= h; len <<= 1) {
    for (int start = 0; start < h; start += len) {
      for (int j = 0; j < len / 2; ++j) {
        C& a = work[static_cast<std::size_t>(start + j)];
        C& b = work[static_cast<std::size_t>(start + j + len / 2)];
        // The product is taken before b is overwritten, and b is written before a because both
        // need the old a. With h = 8, len = 4 and j = 1 the factor is unit(2, 8), which is -i up
        // to rounding.
        const C t = b * unit(j * (h / len), h);
        b = a - t;
        a = a + t;
      }
    }
  }
  std::vector<C> out(static_cast<std::size_t>(h + 1));
  for (int k = 0; k <= h; ++k) {
    // Untangles the packed halves: z and the conjugate of its mirror bin give the even samples'
    // part by sum and the odd samples' part by difference. The remainders wrap the ends, so k = 0
    // and k = h both read slot 0.
    const C z = work[static_cast<std::size_t>(k % h)];
    const C zc = std::conj(work[static_cast<std::size_t>((h - k) % h)]);
    out[static_cast<std::size_t>(k)] = 0.5f * (z + zc) + unit(k, n) * (C(0, -0.5f) * (z - zc));
  }
  return out;
}

TEST(RealFft, GivesTheSameFloatsAsPlainComplexButterflies) {
  for (int n : {2, 4, 16, 256, 2048}) {
    std::vector<float> in(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) in[static_cast<std::size_t>(t)] = std::sin(0.37f * t) * std::cos(0.011f * t) - 0.3f * std::sin(2.3f * t);
    std::vector<std::complex<float>> out(static_cast<std::size_t>(n / 2 + 1));
    RealFft(n).Forward(in.data(), out.data());
    const std::vector<std::complex<float>> want = PlainRadix2(in);
    for (int k = 0; k <= n / 2; ++k) {
      ASSERT_EQ(out[static_cast<std::size_t>(k)].real(), want[static_cast<std::size_t>(k)].real()) << "n=" << n << " k=" << k;
      ASSERT_EQ(out[static_cast<std::size_t>(k)].imag(), want[static_cast<std::size_t>(k)].imag()) << "n=" << n << " k=" << k;
    }
  }
}

}  // namespace
}  // namespace rr
