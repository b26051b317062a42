/*
 * Computes the spectrum of a real signal from tables worked out once per size. The constructor
 * picks one of two paths and fills that path's tables; Forward then follows the same choice. The
 * fast path packs the input into a complex transform of half the length, runs it in place in
 * member scratch arrays, and unpacks the bins. Two threads therefore must not share one object
 * there.
 */
#include "engine/audio/Fft.h"

#include <cmath>
#include <numbers>

namespace rr {

RealFft::RealFft(int n) : n_(n) {
  const int h = n / 2;
  // For n = 12, h is 6 and 6 & 5 is 4, so the direct path is taken; n = 2 gives h = 1, which
  // counts as a power of two.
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
    // Stage tables lie end to end, len / 2 factors each. With h = 8 and len = 4 the stride is 2,
    // picking twiddle_[0] and twiddle_[2].
    for (int len = 2; len <= h; len <<= 1) {
      for (int j = 0; j < len / 2; ++j) {
        const std::complex<float> w = twiddle_[static_cast<std::size_t>(j * (h / len))];
        stageRe_.push_back(w.real());
        stageIm_.push_back(w.imag());
      }
    }
    re_.resize(static_cast<std::size_t>(h));
    im_.resize(static_cast<std::size_t>(h));
    reverse_.resize(static_cast<std::size_t>(h));
    int bits = 0;
    while ((1 << bits) < h) ++bits;
    for (int i = 0; i < h; ++i) {
      int r = 0;
      // Mirrors the index bits: with h = 8, 3 (011) becomes 6 (110).
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      reverse_[static_cast<std::size_t>(i)] = r;
    }
  } else {
    // Here the table holds a full turn of n steps, not the half-size factors.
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
      // Factors repeat every n_ steps, so the exponent wraps; the wide product keeps k * t from
      // overflowing. Input is reread for each bin, so out must not overlap it.
      for (int t = 0; t < n_; ++t) sum += in[t] * twiddle_[static_cast<std::size_t>((static_cast<long long>(k) * t) % n_)];
      out[k] = sum;
    }
    return;
  }
  // Even samples as real parts, odd ones as imaginary parts of a half-size transform.
  // The complex products are written out: the same sums as std::complex gives for
  // finite numbers, without its checks for infinities between them.
  const std::size_t h = static_cast<std::size_t>(n_ / 2);
  float* re = re_.data();
  float* im = im_.data();
  for (std::size_t i = 0; i < h; ++i) {
    const std::size_t r = static_cast<std::size_t>(reverse_[i]);
    re[r] = in[2 * i];
    im[r] = in[2 * i + 1];
  }
  const float* wr = stageRe_.data();
  const float* wi = stageIm_.data();
  for (std::size_t half = 1; half < h; half <<= 1) {
    for (std::size_t start = 0; start < h; start += 2 * half) {
      float* ar = re + start;
      float* ai = im + start;
      float* br = ar + half;
      float* bi = ai + half;
      for (std::size_t j = 0; j < half; ++j) {
        const float tr = br[j] * wr[j] - bi[j] * wi[j];
        const float ti = br[j] * wi[j] + bi[j] * wr[j];
        // b is written first because it needs the old a.
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] = ar[j] + tr;
        ai[j] = ai[j] + ti;
      }
    }
    wr += half;
    wi += half;
  }
  // Bins 0 and h both read element 0: for n = 2 they come out as in[0] + in[1] and in[0] - in[1].
  for (std::size_t k = 0; k <= h; ++k) {
    const std::size_t p = k == h ? 0 : k;
    const std::size_t q = k == 0 ? 0 : h - k;
    // z = work[k], zc = conj(work[h - k]); even = (z + zc) / 2, odd = -i (z - zc) / 2.
    const float zr = re[p], zi = im[p];
    const float cr = re[q], ci = -im[q];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    const float dr = zr - cr, di = zi - ci;
    const float odr = 0.0f * dr - -0.5f * di;
    const float odi = 0.0f * di + -0.5f * dr;
    const float sr = split_[k].real(), si = split_[k].imag();
    out[k] = {er + (sr * odr - si * odi), ei + (sr * odi + si * odr)};
  }
}

}  // namespace rr
