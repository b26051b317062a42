/*
 * Turns a Layer and a base frequency into samples that are added to a shared buffer. RenderLayer
 * drives the work: for each sample it reads the pitch curve, shapes a wave from a phase counted in
 * turns, runs it through the filters in list order and scales it by envelope, gain and tremolo. It
 * also advances the caller's Rng, so the order of layers and draws decides how noise sounds.
 * Changing a series, a constant or the draw order changes the rendered samples.
 */
#include "assetgen/synth/internal/Dsp.h"

#include <algorithm>
#include <cmath>

namespace rr::synth {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LN2 = 0.69314718055994530942;
constexpr double LOG2_10 = 3.32192809488736234787;

// x must be positive. For 8, frexp gives m = 0.5 and exponent 4, z is -1/3, the series part comes
// to -1 and the result is 3. |z| never exceeds 1/3, so twelve terms are enough.
double Log2(double x) {
  // frexp is exact; the mantissa's log comes from the atanh series.
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // m in [0.5, 1)
  double z = (m - 1.0) / (m + 1.0);
  double z2 = z * z;
  double term = z, sum = 0.0;
  for (int k = 1; k <= 23; k += 2) {
    sum += term / k;
    term *= z2;
  }
  return exponent + 2.0 * sum / LN2;
}

double Frac(double x) { return x - std::floor(x); }

// Correction that rounds off a jump within one step of phase 0. It runs from -1 back to 0 just
// after the jump and from 0 up to 1 just before it, so a rise from -1 to 1 passes through 0.
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double PowInt(double x, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

}  // namespace

double Sin2Pi(double turns) {
  double x = turns - std::floor(turns + 0.5);  // [-0.5, 0.5)
  if (x > 0.25) x = 0.5 - x;
  if (x < -0.25) x = -0.5 - x;
  double y = 2.0 * PI * x;  // [-π/2, π/2]
  double y2 = y * y;
  // Taylor series to y^17: error below 1e-13 on this range.
  double r = 1.0;
  for (int k = 17; k >= 3; k -= 2) r = 1.0 - r * y2 / (k * (k - 1));
  return y * r;
}

double Exp2(double x) {
  // Floor rather than truncation keeps f non-negative for negative x: -0.5 splits into n = -1 and
  // half an octave, giving 1.414 / 2 = 0.707.
  double n = std::floor(x);
  double f = (x - n) * LN2;  // [0, ln 2)
  double r = 1.0;
  for (int k = 14; k >= 1; --k) r = 1.0 + r * f / k;
  return std::ldexp(r, static_cast<int>(n));
}

double SemitonesToRatio(double semitones) { return Exp2(semitones / 12.0); }

double DbToGain(double db) { return Exp2(db / 20.0 * LOG2_10); }

Rng::Rng(uint64_t seed) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  // The forced low bit keeps the state non-zero; from zero, Next would return zero forever.
  state_ = (z ^ (z >> 31)) | 1u;
}

uint64_t Rng::Next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1Dull;
}

double Rng::Bipolar() { return static_cast<double>(Next() >> 11) * 0x1.0p-52 - 1.0; }

uint64_t HashName(const std::string& text) {
  uint64_t h = 0xCBF29CE484222325ull;
  // The bytes are read as unsigned so that characters above 127 hash alike whether or not plain
  // char is signed.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

double Curve::At(double t) const {
  if (points.empty()) return 0.0;
  if (t <= points.front().first) return points.front().second;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& [t1, v1] = points[i];
    // The strict comparison lets two points share a time to make a jump: past the first point, the
    // later value applies from that instant on.
    if (t < t1) {
      const auto& [t0, v0] = points[i - 1];
      if (stepped || t1 <= t0) return v0;
      return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
    }
  }
  return points.back().second;
}

double Envelope::At(double t, double gate) const {
  int shape = std::max(1, static_cast<int>(curve));
  auto held = [&](double u) {
    // With an attack or decay of 0 the comparison fails before the division is reached.
    if (u < attack) return u / attack;
    double td = u - attack;
    if (td < decay) return sustain + (1.0 - sustain) * PowInt(1.0 - td / decay, shape);
    return sustain;
  };
  if (t < 0.0) return 0.0;
  if (t < gate) return held(t);
  double tr = t - gate;
  if (tr >= release) return 0.0;
  // The release starts from the level reached at the gate, not from sustain. A note let go halfway
  // through its attack fades from 0.5, and halfway through a release of shape 2 it is at 0.125.
  return held(gate) * PowInt(1.0 - tr / release, shape);
}

double Svf::Process(double x, FilterType type, double cutoff, double q) {
  // Coefficients are recomputed only when the cutoff or q changes. The initial -1 values match no
  // valid setting, so the first call computes them.
  if (cutoff != lastCutoff_ || q != lastQ_) {
    lastCutoff_ = cutoff;
    lastQ_ = q;
    // The upper limit of 21600 Hz stays below half the sample rate, where the tangent below would
    // blow up.
    double fc = std::clamp(cutoff, 10.0, 0.45 * SAMPLE_RATE);
    double half = fc / (2.0 * SAMPLE_RATE);
    double g = Sin2Pi(half) / Sin2Pi(half + 0.25);  // tan(π·fc/fs)
    k_ = 1.0 / std::max(q, 0.05);
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  const double k = k_, a1 = a1_, a2 = a2_, a3 = a3_;
  double v3 = x - ic2_;
  double v1 = a1 * ic1_ + a2 * v3;
  double v2 = ic2_ + a2 * ic1_ + a3 * v3;
  ic1_ = 2.0 * v1 - ic1_;
  ic2_ = 2.0 * v2 - ic2_;
  switch (type) {
    case FilterType::LowPass: return v2;
    case FilterType::HighPass: return x - k * v1 - v2;
    case FilterType::BandPass: return v1;
  }
  return v2;
}

double LayerSeconds(const Layer& layer, double gate) {
  return layer.start + gate + layer.env.release;
}

void RenderLayer(const Layer& layer, double baseHz, double gate, double velocity, Rng& rng,
                 std::vector<double>& out, std::size_t offset) {
  const double dt = 1.0 / SAMPLE_RATE;
  const std::size_t begin = offset + static_cast<std::size_t>(std::llround(layer.start * SAMPLE_RATE));
  const std::size_t count =
      static_cast<std::size_t>(std::llround((gate + layer.env.release) * SAMPLE_RATE));
  // The buffer only grows and samples are added, so layers and notes can overlap in any order of
  // length.
  if (out.size() < begin + count) out.resize(begin + count, 0.0);

  const double hz = baseHz * layer.frequency * SemitonesToRatio(layer.detuneCents / 100.0);
  std::vector<Svf> filters(layer.filters.size());
  std::vector<double> sweepOctaves;
  for (const FilterSettings& f : layer.filters) {
    sweepOctaves.push_back(f.cutoffTo > 0.0 ? Log2(f.cutoffTo / f.cutoff) : 0.0);
  }

  double phase = Frac(layer.phase);
  // Drawn for every wave, even those that ignore it, so each layer uses up at least one random
  // number.
  double held = rng.Bipolar();
  double lastSemis = 0.0, ratio = 1.0;
  for (std::size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) * dt;
    double semis = layer.pitch.At(t);
    if (layer.vibratoDepth != 0.0 && t > layer.vibratoDelay) {
      double ramp = std::min(1.0, (t - layer.vibratoDelay) / 0.05);
      semis += ramp * layer.vibratoDepth * Sin2Pi(layer.vibratoRate * (t - layer.vibratoDelay));
    }
    if (semis != lastSemis) {
      lastSemis = semis;
      ratio = SemitonesToRatio(semis);
    }
    const double f = hz * ratio;
    // At most half a turn per sample, so the single subtraction at the wrap always brings the
    // phase back below 1.
    const double step = std::min(f * dt, 0.5);

    double duty = layer.duty;
    if (layer.dutyTo >= 0.0) {
      double u = layer.dutyTime > 0.0 ? std::min(1.0, t / layer.dutyTime) : 1.0;
      duty += (layer.dutyTo - layer.duty) * u;
    }
    duty = std::clamp(duty, 0.02, 0.98);

    double y = 0.0;
    switch (layer.wave) {
      case Wave::Sine: y = Sin2Pi(phase); break;
      case Wave::Square:
        y = phase < duty ? 1.0 : -1.0;
        y += PolyBlep(phase, step);
        // Second correction, for the falling edge: the shifted phase is 0 exactly where the pulse
        // drops.
        y -= PolyBlep(Frac(phase - duty + 1.0), step);
        y -= 2.0 * duty - 1.0;  // keep the pulse centred whatever its duty
        break;
      case Wave::Triangle: y = 4.0 * std::fabs(phase - 0.5) - 1.0; break;
      case Wave::Saw: y = 2.0 * phase - 1.0 - PolyBlep(phase, step); break;
      case Wave::Noise: y = rng.Bipolar(); break;
      case Wave::HeldNoise: y = held; break;
    }
    phase += step;
    if (phase >= 1.0) {
      phase -= 1.0;
      // One new value per cycle, so the layer's frequency sets how fast held noise changes.
      held = rng.Bipolar();
    }

    for (std::size_t i = 0; i < filters.size(); ++i) {
      const FilterSettings& fs = layer.filters[i];
      double cutoff = fs.cutoff;
      if (sweepOctaves[i] != 0.0) {
        double u = fs.sweepTime > 0.0 ? std::min(1.0, t / fs.sweepTime) : 1.0;
        // The sweep is even in octaves: from 400 to 1600 Hz it passes 800 Hz at half time.
        cutoff *= Exp2(sweepOctaves[i] * u);
      }
      if (fs.keyTrack) cutoff *= f;
      y = filters[i].Process(y, fs.type, cutoff, fs.q);
    }

    double amp = layer.env.At(t, gate) * layer.gain * velocity;
    if (layer.tremoloDepth != 0.0) {
      // The quarter turn makes this a cosine, so tremolo starts at full level; a depth of 0.4
      // swings between 1 and 0.6.
      amp *= 1.0 - layer.tremoloDepth * 0.5 * (1.0 - Sin2Pi(layer.tremoloRate * t + 0.25));
    }
    out[begin + n] += y * amp;
  }
}

bool NoteToHz(const std::string& name, double& hz) {
  // Octaves begin at C, which is why A and B hold the highest offsets.
  static constexpr int SEMITONE[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
  int semitone = SEMITONE[name[0] - 'A'];
  std::size_t i = 1;
  if (name[i] == '#') {
    ++semitone;
    ++i;
  } else if (name[i] == 'b') {
    --semitone;
    ++i;
  }
  if (i >= name.size()) return false;
  int octave = 0;
  bool negative = false;
  if (name[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= name.size()) return false;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    octave = octave * 10 + (name[i] - '0');
    // Stopping here also keeps a long run of digits from overflowing the int.
    if (octave > 10) return false;
  }
  if (negative) octave = -octave;
  // A4 gives 12 * 5 + 9 = 69, hence 440 Hz; Cb4 gives 59, the same pitch as B3. hz is left
  // untouched when the name is rejected.
  int midi = 12 * (octave + 1) + semitone;
  hz = 440.0 * SemitonesToRatio(midi - 69);
  return true;
}

}  // namespace rr::synth
