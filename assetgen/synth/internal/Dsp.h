#pragma once
// Building blocks of the synthesiser. Only the synth's own .cpp files include this.
//
// Everything here uses plain double arithmetic and our own sin/exp2, never libm's
// transcendental functions, so a rerun gives byte-identical files on any IEEE machine.
#include <cstdint>
#include <string>
#include <vector>

namespace rr::synth {

inline constexpr int SAMPLE_RATE = 48000;

// Deterministic math (accurate to ~1e-9, far below 16-bit resolution).
double Sin2Pi(double turns);  // sin(2π·turns)
double Exp2(double x);
double SemitonesToRatio(double semitones);
double DbToGain(double db);

// xorshift64* seeded through splitmix64; the same sequence everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed);
  uint64_t Next();
  double Bipolar();  // uniform in [-1, 1)

 private:
  uint64_t state_;
};

uint64_t HashName(const std::string& text);  // FNV-1a, for per-sound seeds

enum class Wave { Sine, Square, Triangle, Saw, Noise, HeldNoise };

// Piecewise-linear curve over time: (t, value) points, held flat past both ends.
struct Curve {
  std::vector<std::pair<double, double>> points;
  bool stepped = false;  // hold each value until the next point instead of gliding
  double At(double t) const;
  bool Empty() const { return points.empty(); }
};

struct Envelope {
  double attack = 0.002;
  double decay = 0.05;
  double sustain = 1.0;
  double release = 0.05;
  double curve = 2.0;  // exponent of the decay and release shapes; higher = snappier
  // Level at time t for a note held for `gate` seconds.
  double At(double t, double gate) const;
};

enum class FilterType { LowPass, HighPass, BandPass };

struct FilterSettings {
  FilterType type = FilterType::LowPass;
  double cutoff = 20000.0;
  double cutoffTo = 0.0;  // 0: no sweep
  double sweepTime = 0.0;
  double q = 0.707;
  bool keyTrack = false;  // cutoffs are multiples of the note frequency
};

// Zero-delay-feedback state-variable filter: stable under fast cutoff sweeps.
class Svf {
 public:
  double Process(double x, FilterType type, double cutoff, double q);

 private:
  double ic1_ = 0.0, ic2_ = 0.0;
  double lastCutoff_ = -1.0, lastQ_ = -1.0;
  double k_ = 0.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0;
};

// One oscillator voice with its pitch, amplitude and filter shaping.
struct Layer {
  Wave wave = Wave::Sine;
  double frequency = 440.0;  // absolute Hz for effects; for instruments a ratio of the note
  double duty = 0.5;
  double dutyTo = -1.0;      // < 0: no duty sweep
  double dutyTime = 0.0;
  double detuneCents = 0.0;
  Curve pitch;               // semitones over time
  double vibratoRate = 0.0, vibratoDepth = 0.0, vibratoDelay = 0.0;  // Hz, semitones, s
  double tremoloRate = 0.0, tremoloDepth = 0.0;                      // Hz, 0..1
  Envelope env;
  std::vector<FilterSettings> filters;
  double start = 0.0;   // onset inside the sound, seconds
  double length = 0.1;  // gate time for effects; instruments take the note's length
  double gain = 1.0;
  double phase = 0.0;   // starting phase in turns
};

// Adds one layer into out[offset...], growing `out` as needed.
// baseHz multiplies the layer frequency (1 for effects, the note's Hz for instruments).
void RenderLayer(const Layer& layer, double baseHz, double gate, double velocity, Rng& rng,
                 std::vector<double>& out, std::size_t offset);

// Length of a layer in seconds for a given gate, release included.
double LayerSeconds(const Layer& layer, double gate);

// Frequency of a note name like "A4", "C#3", "Bb2"; false if it is not one.
bool NoteToHz(const std::string& name, double& hz);

}  // namespace rr::synth
