/*
 * Renders sound effects and one looping song from JSON descriptions into 16-bit samples and writes
 * them as WAV files. GenerateAll drives it: it reads both texts, has RenderEffects and RenderMusic
 * turn them into sounds, and writes only when both have succeeded. An effect is its layers mixed
 * from time zero; a song goes from patterns to a row timeline per channel, then to events, audio
 * folded to the loop's length, ducking, mix and filter. Bad input throws inside the renderers, and
 * the two public render functions turn that into an error text with no sounds.
 */
#include "assetgen/synth/Synth.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "assetgen/synth/internal/Dsp.h"
#include "assetgen/synth/internal/Patch.h"

namespace rr::synth {

using nlohmann::json;

namespace {

// Anything beyond -1..1 is clipped, so gains must be applied before this step. Scaling by 32767
// keeps both ends within int16_t: 0.5 becomes 16384, -1 becomes -32767.
std::vector<int16_t> Quantize(const std::vector<double>& mix) {
  std::vector<int16_t> out(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    double v = std::clamp(mix[i], -1.0, 1.0) * 32767.0;
    out[i] = static_cast<int16_t>(std::llround(v));
  }
  return out;
}

json ParseJson(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    throw SourceError(std::string("not valid JSON: ") + e.what());
  }
}

// A whole number within [lo, hi]; checked before the cast so huge values cannot overflow.
long Integer(const json& object, const char* key, long fallback, long lo, long hi, const std::string& where) {
  double v = Number(object, key, static_cast<double>(fallback), where);
  // The negated range test also refuses NaN, and the fallback is tested like a given value. That
  // makes a key mandatory when its fallback lies outside the range, as with "bars", which falls
  // back to 0 where 1 to 512 is allowed.
  if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) || v != std::floor(v)) {
    throw SourceError(where + ": \"" + key + "\" must be a whole number from " + std::to_string(lo) +
                      " to " + std::to_string(hi));
  }
  return static_cast<long>(v);
}

// A sound's name becomes its file name in GenerateAll, so path separators and dots must not get
// through; the length is limited to 64.
void CheckName(const std::string& name, const std::string& where) {
  bool ok = !name.empty() && name.size() <= 64;
  for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!ok) throw SourceError(where + ": names use a-z, 0-9 and _ only");
}

// ---- Effects ---------------------------------------------------------------

Sound RenderEffect(const json& j, const std::string& where) {
  CheckKeys(j, {"name", "gain", "gain_db", "layers", "comment"}, where);
  if (!j.contains("name") || !j["name"].is_string()) throw SourceError(where + ": needs a \"name\"");
  Sound sound;
  sound.name = j["name"].get<std::string>();
  CheckName(sound.name, where);
  const std::string at = where + " (" + sound.name + ")";
  std::vector<Layer> layers = ParseLayers(j.value("layers", json()), true, at);
  double gain = Gain(j, at);

  std::vector<double> mix;
  // Seeding from the name rather than the position in the list keeps an effect's noise the same
  // when others are added or moved. Adding the layer's index gives each layer its own seed.
  const uint64_t seed = HashName(sound.name);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    Rng rng(seed + i);
    // The layer's own length serves as the gate here; the song passes a note's pitch, gate and
    // velocity in the same places.
    RenderLayer(layers[i], 1.0, layers[i].length, 1.0, rng, mix, 0);
  }
  for (double& v : mix) v *= gain;
  sound.samples = Quantize(mix);
  return sound;
}

// ---- Music -----------------------------------------------------------------

struct Instrument {
  std::vector<Layer> layers;
  double gain = 1.0;
  double defaultHz = 0.0;  // what "x" plays
  double fixedGate = -1.0;  // > 0: every note lasts this long, whatever the pattern says
};

// A note, or a stop when off is set, at one row of a channel. Holds make no event.
struct Event {
  long row = 0;
  bool off = false;
  double hz = 0.0;
  double velocity = 1.0;
};

struct Channel {
  std::string name;
  // Points into RenderSong's instruments map, whose nodes do not move when others are added.
  const Instrument* instrument = nullptr;
  double gain = 1.0;
  long echoRows = 0;
  double echoFeedback = 0.0, echoMix = 0.0;
  std::string duckBy;
  double duckDepth = 0.0, duckTime = 0.0;
  std::vector<Event> events;
};

std::vector<std::string> Tokens(const json& pattern, const std::string& where) {
  std::string text;
  if (pattern.is_string()) {
    text = pattern.get<std::string>();
  } else if (pattern.is_array()) {
    for (const json& line : pattern) {
      if (!line.is_string()) throw SourceError(where + ": pattern lines are texts");
      // The added space keeps the last token of one line from running into the first of the next.
      text += line.get<std::string>() + " ";
    }
  } else {
    throw SourceError(where + ": a pattern is a text or a list of texts");
  }
  std::vector<std::string> tokens;
  std::istringstream in(text);
  for (std::string t; in >> t;) {
    if (t != "|") tokens.push_back(t);  // "|" only groups beats for the reader
  }
  return tokens;
}

// "." holds, "-" stops, "x" plays the instrument's own note, otherwise a note name;
// an "@0.7" suffix sets the velocity.
bool ParseToken(const std::string& token, const Instrument& instrument, Event& event,
                const std::string& where) {
  // A hold makes no event, so the note before it goes on: in "x . . -" the note lasts three rows.
  if (token == ".") return false;
  if (token == "-") {
    event.off = true;
    return true;
  }
  std::string note = token;
  auto at = token.find('@');
  if (at != std::string::npos) {
    note = token.substr(0, at);
    try {
      std::size_t used = 0;
      event.velocity = std::stod(token.substr(at + 1), &used);
      if (used != token.size() - at - 1) throw std::invalid_argument("tail");
    } catch (const std::exception&) {
      throw SourceError(where + ": bad velocity in \"" + token + "\"");
    }
    // Written as a negated test so that NaN is refused as well.
    if (!(event.velocity >= 0.0 && event.velocity <= 2.0)) {
      throw SourceError(where + ": velocity runs from 0 to 2 in \"" + token + "\"");
    }
  }
  if (note == "x") {
    if (instrument.defaultHz <= 0.0) throw SourceError(where + ": \"x\" needs the instrument's \"note\"");
    event.hz = instrument.defaultHz;
  } else if (!NoteToHz(note, event.hz)) {
    throw SourceError(where + ": \"" + token + "\" is not a note");
  }
  return true;
}

Sound RenderSong(const json& j) {
  CheckKeys(j, {"name", "tempo", "rows_per_beat", "rows_per_bar", "gain", "gain_db", "instruments",
                "channels", "patterns", "sections", "order", "comment"},
            "music");
  Sound sound;
  sound.name = j.value("name", std::string("music"));
  CheckName(sound.name, "music");
  const double tempo = Number(j, "tempo", 120.0, "music");
  const long rowsPerBeat = Integer(j, "rows_per_beat", 4, 1, 64, "music");
  const long rowsPerBar = Integer(j, "rows_per_bar", 16, 1, 256, "music");
  if (tempo < 20.0 || tempo > 400.0) throw SourceError("music: tempo runs from 20 to 400");
  // At tempo 120 with 4 rows a beat, a row lasts 60 / 480 = 0.125 s.
  const double rowSeconds = 60.0 / (tempo * static_cast<double>(rowsPerBeat));
  // Positions are rounded from the absolute row, not summed row by row, so rounding errors do not
  // build up over the song.
  auto rowSample = [&](long row) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(row) * rowSeconds * SAMPLE_RATE));
  };

  std::map<std::string, Instrument> instruments;
  const json instrumentList = j.value("instruments", json::object());
  for (const auto& [name, ij] : instrumentList.items()) {
    const std::string where = "instrument " + name;
    CheckKeys(ij, {"layers", "gain", "gain_db", "note", "length", "comment"}, where);
    Instrument inst;
    inst.layers = ParseLayers(ij.value("layers", json()), false, where);
    inst.gain = Gain(ij, where);
    if (ij.contains("note")) {
      if (!ij["note"].is_string() || !NoteToHz(ij["note"].get<std::string>(), inst.defaultHz)) {
        throw SourceError(where + ": \"note\" must be a note name");
      }
    }
    inst.fixedGate = Number(ij, "length", -1.0, where);
    instruments[name] = std::move(inst);
  }

  std::map<std::string, Channel> channels;
  const json channelList = j.value("channels", json::object());
  for (const auto& [name, cj] : channelList.items()) {
    const std::string where = "channel " + name;
    CheckKeys(cj, {"instrument", "gain", "gain_db", "echo", "duck", "comment"}, where);
    Channel ch;
    ch.name = name;
    // A channel that names no instrument takes the one that shares its own name.
    auto it = instruments.find(cj.value("instrument", name));
    if (it == instruments.end()) throw SourceError(where + ": unknown instrument");
    ch.instrument = &it->second;
    ch.gain = Gain(cj, where);
    if (cj.contains("echo")) {
      const json& e = cj["echo"];
      CheckKeys(e, {"rows", "feedback", "mix"}, where + ".echo");
      ch.echoRows = Integer(e, "rows", 3, 1, 256, where + ".echo");
      ch.echoFeedback = Number(e, "feedback", 0.3, where);
      ch.echoMix = Number(e, "mix", 0.3, where);
      if (ch.echoFeedback < 0.0 || ch.echoFeedback > 0.9) {
        throw SourceError(where + ".echo: feedback runs from 0 to 0.9");
      }
    }
    if (cj.contains("duck")) {
      const json& d = cj["duck"];
      CheckKeys(d, {"by", "depth", "time"}, where + ".duck");
      ch.duckBy = d.value("by", std::string());
      ch.duckDepth = std::clamp(Number(d, "depth", 0.3, where), 0.0, 1.0);
      ch.duckTime = Number(d, "time", 0.15, where);
    }
    channels[name] = std::move(ch);
  }
  if (channels.empty()) throw SourceError("music: needs \"channels\"");
  // Done after all channels are read, since a channel may duck under one that comes later.
  for (const auto& [name, ch] : channels) {
    if (!ch.duckBy.empty() && !channels.count(ch.duckBy)) {
      throw SourceError("channel " + name + ": ducks under an unknown channel");
    }
  }

  std::map<std::string, std::vector<std::string>> patterns;
  const json patternList = j.value("patterns", json::object());
  for (const auto& [name, pj] : patternList.items()) {
    patterns[name] = Tokens(pj, "pattern " + name);
    // The empty case is tested apart because 0 % rowsPerBar is 0 and would pass; the loop that
    // fills a section could then run forever without adding a row.
    if (patterns[name].empty() || patterns[name].size() % rowsPerBar != 0) {
      throw SourceError("pattern " + name + ": length must be a whole number of bars");
    }
  }

  // Lay every channel's tokens out over the whole song, section by section.
  const json sections = j.value("sections", json::object());
  const json order = j.value("order", json::array());
  if (!order.is_array() || order.empty()) throw SourceError("music: needs an \"order\" of sections");
  long totalRows = 0;
  std::map<std::string, std::vector<std::string>> timeline;
  for (const json& entry : order) {
    if (!entry.is_string() || !sections.contains(entry.get<std::string>())) {
      throw SourceError("music: order names an unknown section");
    }
    const std::string sname = entry.get<std::string>();
    const json& sj = sections[sname];
    const std::string where = "section " + sname;
    if (!sj.is_object()) throw SourceError(where + ": expected an object");
    const long bars = Integer(sj, "bars", 0, 1, 512, where);
    const long rows = bars * rowsPerBar;
    // Tested before the rows are laid out, so a song that is too long fails before its timelines
    // grow.
    if (static_cast<double>(totalRows + rows) * rowSeconds > 600.0) throw SourceError("music: over 10 minutes");
    for (const auto& [key, list] : sj.items()) {
      if (key == "bars" || key == "comment") continue;
      if (!channels.count(key)) throw SourceError(where + ": unknown channel \"" + key + "\"");
      if (!list.is_array() || list.empty()) throw SourceError(where + "." + key + ": a list of patterns");
    }
    for (auto& [cname, ch] : channels) {
      std::vector<std::string>& line = timeline[cname];
      if (!sj.contains(cname)) {
        // A channel the section leaves out gets stops, not holds, or its last note would ring on
        // through the section.
        line.insert(line.end(), static_cast<std::size_t>(rows), "-");
        continue;
      }
      const json& list = sj[cname];
      std::size_t start = line.size();
      // The list repeats until the section is full: 4 bars of 16 rows with two one-bar patterns A
      // and B give A B A B.
      for (std::size_t k = 0; line.size() - start < static_cast<std::size_t>(rows); k = (k + 1) % list.size()) {
        if (!list[k].is_string() || !patterns.count(list[k].get<std::string>())) {
          throw SourceError(where + "." + cname + ": unknown pattern");
        }
        const auto& p = patterns[list[k].get<std::string>()];
        line.insert(line.end(), p.begin(), p.end());
      }
      line.resize(start + static_cast<std::size_t>(rows));  // a long pattern is cut at the section's end
    }
    totalRows += rows;
  }

  const std::size_t loopSamples = rowSample(totalRows);
  if (loopSamples > static_cast<std::size_t>(SAMPLE_RATE) * 600) throw SourceError("music: over 10 minutes");
  std::map<std::string, std::vector<double>> folded;

  for (auto& [cname, ch] : channels) {
    const auto& line = timeline[cname];
    // Each section added the same number of rows to every channel, so every timeline is totalRows
    // long and the index below stays inside it.
    for (long row = 0; row < totalRows; ++row) {
      Event e;
      e.row = row;
      if (ParseToken(line[static_cast<std::size_t>(row)], *ch.instrument, e,
                     "channel " + cname + " row " + std::to_string(row))) {
        ch.events.push_back(e);
      }
    }
    std::vector<double> buffer(loopSamples, 0.0);
    const uint64_t seed = HashName(cname);
    for (std::size_t i = 0; i < ch.events.size(); ++i) {
      const Event& e = ch.events[i];
      if (e.off) continue;
      // A note lasts until the channel's next event; the last one wraps to the first,
      // which is what the loop plays next.
      long next = i + 1 < ch.events.size() ? ch.events[i + 1].row : ch.events.front().row + totalRows;
      // A lone note at row 0 of a 64-row song has row 64 as its next, so at 0.125 s a row its gate
      // is 8 s.
      double gate = ch.instrument->fixedGate > 0.0 ? ch.instrument->fixedGate
                                                   : static_cast<double>(next - e.row) * rowSeconds;
      for (std::size_t l = 0; l < ch.instrument->layers.size(); ++l) {
        // The factor 131 keeps the seeds of a channel's notes and layers apart as long as an
        // instrument has no more than 131 layers.
        Rng rng(seed + i * 131 + l);
        RenderLayer(ch.instrument->layers[l], e.hz, gate, e.velocity, rng, buffer, rowSample(e.row));
      }
    }
    if (ch.echoRows > 0 && ch.echoMix > 0.0) {
      const std::size_t delay = rowSample(ch.echoRows);
      std::size_t repeats = 1;
      // Counts repeats until the echo falls to a thousandth, with 64 as the ceiling. Feedback 0.3
      // goes 0.3, 0.09, 0.027, 0.0081, 0.00243 and stops at 0.00073, which makes 6 repeats;
      // feedback 0 leaves one.
      for (double level = ch.echoFeedback; level > 0.001 && repeats < 64; level *= ch.echoFeedback) ++repeats;
      const std::size_t dry = buffer.size();
      std::vector<double> wet(dry + delay * repeats, 0.0);
      // Starting at delay keeps n - delay from going below zero. wet feeds on itself, so with
      // feedback 0.3 an impulse of 1 returns as 1, 0.3, 0.09 at each further delay, and echoMix
      // then scales them all.
      for (std::size_t n = delay; n < wet.size(); ++n) {
        double in = n - delay < dry ? buffer[n - delay] : 0.0;
        wet[n] = in + ch.echoFeedback * wet[n - delay];
      }
      buffer.resize(wet.size(), 0.0);
      for (std::size_t n = 0; n < wet.size(); ++n) buffer[n] += ch.echoMix * wet[n];
    }
    // Fold every tail past the end onto the start: the file then loops without a seam.
    std::vector<double>& out = folded[cname];
    out.assign(loopSamples, 0.0);
    // The modulo folds a tail longer than the loop as often as needed. Gains come after the echo,
    // so they scale dry and wet sound alike.
    for (std::size_t n = 0; n < buffer.size(); ++n) out[n % loopSamples] += buffer[n] * ch.gain * ch.instrument->gain;
  }

  std::vector<double> mix(loopSamples, 0.0);
  // This needs a second pass: ducking reads another channel's events, and those exist for all
  // channels only after the first.
  for (auto& [cname, ch] : channels) {
    std::vector<double>& out = folded[cname];
    if (!ch.duckBy.empty() && ch.duckDepth > 0.0 && ch.duckTime > 0.0) {
      std::vector<double> g(loopSamples, 1.0);
      const std::size_t span = static_cast<std::size_t>(std::llround(ch.duckTime * SAMPLE_RATE));
      for (const Event& e : channels[ch.duckBy].events) {
        if (e.off) continue;
        const std::size_t s = rowSample(e.row);
        for (std::size_t k = 0; k < span; ++k) {
          // The gain drops at once to 1 - depth and climbs back: with depth 0.3 it is 0.7 at the
          // note and 0.925 halfway. Taking the minimum lets overlapping dips share the deeper
          // value rather than multiply, and the modulo carries a dip across the loop point.
          double u = 1.0 - static_cast<double>(k) / static_cast<double>(span);
          double& v = g[(s + k) % loopSamples];
          v = std::min(v, 1.0 - ch.duckDepth * u * u);
        }
      }
      for (std::size_t n = 0; n < loopSamples; ++n) out[n] *= g[n];
    }
    for (std::size_t n = 0; n < loopSamples; ++n) mix[n] += out[n];
  }
  // Takes out DC and sub-bass rumble. Running the filter over two laps of the loop and
  // keeping the second gives its steady state, so the loop point stays seamless.
  Svf highPass;
  for (int lap = 0; lap < 2; ++lap) {
    for (double& v : mix) {
      double y = highPass.Process(v, FilterType::HighPass, 24.0, 0.707);
      // The first lap only settles the filter's state and leaves mix as it is; writing in both
      // laps would filter the sound twice.
      if (lap == 1) v = y;
    }
  }
  const double gain = Gain(j, "music");
  for (double& v : mix) v *= gain;
  sound.samples = Quantize(mix);
  return sound;
}

// Shifting puts the low byte first whatever the machine's byte order: 2036 (0x7F4) becomes F4 07
// 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace

Rendered RenderEffects(const std::string& jsonText) {
  Rendered result;
  try {
    json j = ParseJson(jsonText);
    CheckKeys(j, {"sounds", "comment"}, "effects");
    const json sounds = j.value("sounds", json::array());
    if (!sounds.is_array() || sounds.empty()) throw SourceError("effects: needs a \"sounds\" list");
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      Sound s = RenderEffect(sounds[i], "sounds[" + std::to_string(i) + "]");
      for (const Sound& other : result.sounds) {
        if (other.name == s.name) throw SourceError("effects: \"" + s.name + "\" is defined twice");
      }
      result.sounds.push_back(std::move(s));
    }
  } catch (const std::exception& e) {
    // A late failure also drops the sounds already rendered, so callers do not get half a list
    // beside an error.
    result.sounds.clear();
    result.error = e.what();
  }
  return result;
}

Rendered RenderMusic(const std::string& jsonText) {
  Rendered result;
  try {
    result.sounds.push_back(RenderSong(ParseJson(jsonText)));
  } catch (const std::exception& e) {
    result.sounds.clear();
    result.error = e.what();
  }
  return result;
}

std::vector<uint8_t> EncodeWav(const Sound& sound) {
  const uint16_t channels = static_cast<uint16_t>(sound.channels);
  // samples counts the values of all channels, two bytes each. 1000 mono samples give 2000 data
  // bytes, a RIFF size of 2036 and a file of 2044 bytes.
  const uint32_t dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  PutU32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);  // PCM
  PutU16(out, channels);
  PutU32(out, SAMPLE_RATE);
  PutU32(out, SAMPLE_RATE * channels * 2);
  PutU16(out, static_cast<uint16_t>(channels * 2));
  PutU16(out, 16);
  PutTag(out, "data");
  PutU32(out, dataBytes);
  for (int16_t s : sound.samples) PutU16(out, static_cast<uint16_t>(s));
  return out;
}

Loudness Measure(const Sound& sound) {
  Loudness l;
  if (sound.samples.empty()) return l;
  double peak = 0.0, sum = 0.0;
  for (int16_t s : sound.samples) {
    double v = s / 32768.0;
    peak = std::max(peak, std::fabs(v));
    sum += v * v;
  }
  double rms = std::sqrt(sum / static_cast<double>(sound.samples.size()));
  // log10(0) is minus infinity, so silence is reported as -200 dB instead. A sound that stays at
  // 16384 has peak and rms 0.5, about -6.02 dB.
  l.peakDb = peak > 0.0 ? 20.0 * std::log10(peak) : -200.0;
  l.rmsDb = rms > 0.0 ? 20.0 * std::log10(rms) : -200.0;
  l.seconds = static_cast<double>(sound.samples.size()) / (SAMPLE_RATE * sound.channels);
  return l;
}

// Returns an empty text on success and a message otherwise. rendered may be null and is filled
// only on success.
std::string GenerateAll(const std::string& effectsPath, const std::string& musicPath,
                        const std::string& outDir, std::vector<Sound>* rendered) {
  std::string effectsText, musicText;
  if (!ReadText(effectsPath, effectsText)) return "cannot read " + effectsPath;
  if (!ReadText(musicPath, musicText)) return "cannot read " + musicPath;
  Rendered effects = RenderEffects(effectsText);
  if (!effects.Ok()) return effectsPath + ": " + effects.error;
  Rendered music = RenderMusic(musicText);
  if (!music.Ok()) return musicPath + ": " + music.error;
  std::vector<Sound> all = std::move(effects.sounds);
  for (Sound& s : music.sounds) {
    for (const Sound& other : all) {
      // Both would be written to the same NAME.wav, the second replacing the first.
      if (other.name == s.name) return "\"" + s.name + "\" is both an effect and the music";
    }
    all.push_back(std::move(s));
  }

  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (ec) return "cannot create " + outDir + ": " + ec.message();
  for (const Sound& s : all) {
    const std::filesystem::path path = std::filesystem::path(outDir) / (s.name + ".wav");
    // Each file is written under a .tmp name and renamed after the inner block has closed it, so
    // the final name does not show a file still being written. If a later sound fails, the files
    // already renamed stay in place.
    const std::filesystem::path temp = path.string() + ".tmp";
    std::vector<uint8_t> bytes = EncodeWav(s);
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) return "cannot write " + temp.string();
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) return "cannot write " + path.string() + ": " + ec.message();
  }
  if (rendered) *rendered = std::move(all);
  return {};
}

}  // namespace rr::synth
