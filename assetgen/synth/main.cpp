// rr-assetgen-synth: regenerates the game's sound effects and music from their sources.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "assetgen/synth/Synth.h"

// Reads the source and output paths from the command line, hands them to GenerateAll and prints a
// loudness table of the sounds it returns. The exit code is 1 when generation reports an error and
// 0 otherwise.
int main(int argc, char** argv) {
  CLI::App app{"Renders assets/src/sounds/*.json into 16-bit 48 kHz WAV files."};
  std::string effects = "assets/src/sounds/effects.json";
  std::string music = "assets/src/sounds/music.json";
  std::string out = "assets/audio";
  bool quiet = false;
  app.add_option("--effects", effects, "effects source (JSON)");
  app.add_option("--music", music, "music source (JSON)");
  app.add_option("--out", out, "folder that receives <name>.wav");
  app.add_flag("-q,--quiet", quiet, "print nothing but errors");
  // The macro returns from main itself on --help or a bad option, so nothing is rendered then.
  CLI11_PARSE(app, argc, argv);

  std::vector<rr::synth::Sound> sounds;
  std::string error = rr::synth::GenerateAll(effects, music, out, &sounds);
  if (!error.empty()) {
    // Goes to stderr and ignores --quiet, so a failure is always visible.
    std::fprintf(stderr, "rr-assetgen-synth: %s\n", error.c_str());
    return 1;
  }
  if (!quiet) {
    std::printf("%-12s %8s %9s %9s\n", "sound", "seconds", "peak dB", "rms dB");
    for (const auto& s : sounds) {
      rr::synth::Loudness l = rr::synth::Measure(s);
      // The peak mark is only a hint: a sound at -0.5 dB is flagged, yet the exit code stays 0.
      std::printf("%-12s %8.3f %9.1f %9.1f%s\n", s.name.c_str(), l.seconds, l.peakDb, l.rmsDb,
                  l.peakDb > -1.0 ? "  (peak above -1 dBFS)" : "");
    }
  }
  return 0;
}
