#pragma once
// A real-input FFT for the mixer's spectrum. Power-of-two sizes run a radix-2
// transform of half the size; other sizes fall back to a direct transform.
// The same code on every platform, so spectra match wherever the game runs.
#include <complex>
#include <vector>

namespace rr {

class RealFft {
 public:
  // n: number of real input samples (at least 2, even).
  explicit RealFft(int n);
  int size() const { return n_; }
  // in: n samples; out: n/2 + 1 bins (DC to Nyquist), unnormalised.
  void Forward(const float* in, std::complex<float>* out);

 private:
  int n_ = 0;
  bool pow2_ = false;
  std::vector<std::complex<float>> twiddle_;  // half-size transform
  std::vector<std::complex<float>> split_;    // real-from-half recombination
  std::vector<int> reverse_;
  std::vector<std::complex<float>> work_;
  // The power-of-two transform keeps real and imaginary parts apart and each
  // stage's twiddles side by side, so the butterflies run on whole vectors.
  std::vector<float> re_, im_;
  std::vector<float> stageRe_, stageIm_;
};

}  // namespace rr
