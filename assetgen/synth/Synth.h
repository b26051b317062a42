#pragma once
// The game's sound generator: turns the readable sound sources (one JSON file for the
// effects, one for the music) into 16-bit 48 kHz PCM WAV files. Output is
// byte-identical on every rerun, so the generated files can be committed and checked.
#include <cstdint>
#include <string>
#include <vector>

namespace rr::synth {

struct Sound {
  std::string name;  // file name without ".wav"
  std::vector<int16_t> samples;
  int channels = 1;
};

// Either sounds or a readable error naming the faulty entry; never throws.
struct Rendered {
  std::vector<Sound> sounds;
  std::string error;
  bool Ok() const { return error.empty(); }
};

Rendered RenderEffects(const std::string& jsonText);
Rendered RenderMusic(const std::string& jsonText);

// A complete RIFF/WAVE file: PCM, 16-bit, 48000 Hz.
std::vector<uint8_t> EncodeWav(const Sound& sound);

struct Loudness {
  double peakDb = -200.0;  // dBFS
  double rmsDb = -200.0;   // dBFS over the whole file
  double seconds = 0.0;
};
Loudness Measure(const Sound& sound);

// Reads both sources, renders them and writes <outDir>/<name>.wav for every sound.
// Returns an empty text on success, the error otherwise. `rendered` receives the sounds.
std::string GenerateAll(const std::string& effectsPath, const std::string& musicPath,
                        const std::string& outDir, std::vector<Sound>* rendered = nullptr);

}  // namespace rr::synth
