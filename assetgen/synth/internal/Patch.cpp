/*
 * Turns JSON layer descriptions into Layer values that RenderLayer can use without further checks
 * on frequency, filter settings or envelope times. ParseLayers walks the list and ParseLayer reads
 * each entry: it first rejects unknown keys, then fills fields through Number, Gain and the small
 * parsers, and checks ranges last. The text passed as `where` grows on the way down, so an error
 * names its place, such as ".layers[0].filter[1]". The first fault throws SourceError and no
 * partial list is returned.
 */
#include "assetgen/synth/internal/Patch.h"

#include <cmath>

namespace rr::synth {

using nlohmann::json;

void CheckKeys(const json& object, std::initializer_list<const char*> allowed,
               const std::string& where) {
  // Checking the type first lets callers look up keys in the same value afterwards without testing
  // it again.
  if (!object.is_object()) throw SourceError(where + ": expected an object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const char* name : allowed) known = known || key == name;
    if (!known) throw SourceError(where + ": unknown key \"" + key + "\"");
  }
}

double Number(const json& object, const char* key, double fallback, const std::string& where) {
  auto it = object.find(key);
  // Only a missing key takes the fallback. A key that is present with null or a string is an
  // error, so a wrong type never silently turns into the default.
  if (it == object.end()) return fallback;
  if (!it->is_number()) throw SourceError(where + ": \"" + key + "\" must be a number");
  double v = it->get<double>();
  if (!std::isfinite(v)) throw SourceError(where + ": \"" + key + "\" is not finite");
  return v;
}

double Gain(const json& object, const std::string& where) {
  // When both keys are present, "gain_db" wins and "gain" is not read. A value of 20 dB gives a
  // factor of 10, and 0 dB gives 1.
  if (object.contains("gain_db")) return DbToGain(Number(object, "gain_db", 0.0, where));
  return Number(object, "gain", 1.0, where);
}

namespace {

Wave ParseWave(const std::string& name, const std::string& where) {
  if (name == "sine") return Wave::Sine;
  if (name == "square") return Wave::Square;
  if (name == "triangle") return Wave::Triangle;
  if (name == "saw") return Wave::Saw;
  if (name == "noise") return Wave::Noise;
  if (name == "held_noise") return Wave::HeldNoise;
  throw SourceError(where + ": unknown wave \"" + name + "\"");
}

Curve ParseCurve(const json& points, bool stepped, const std::string& where) {
  Curve curve;
  curve.stepped = stepped;
  if (!points.is_array()) throw SourceError(where + ": expected [[time, value], ...]");
  // Low enough that the first point passes whatever its time, including a negative one.
  double last = -1e300;
  for (const json& p : points) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
      throw SourceError(where + ": each point is [time, value]");
    }
    double t = p[0].get<double>();
    // Curve::At searches the points front to back and relies on this order. Equal times are
    // allowed and make the value jump. An empty list also passes and reads as 0 everywhere, which
    // for pitch means no shift.
    if (t < last) throw SourceError(where + ": times must not decrease");
    last = t;
    curve.points.emplace_back(t, p[1].get<double>());
  }
  return curve;
}

FilterSettings ParseFilter(const json& j, const std::string& where) {
  CheckKeys(j, {"type", "cutoff", "to", "time", "q", "track"}, where);
  FilterSettings f;
  std::string type = j.value("type", "lp");
  if (type == "lp") f.type = FilterType::LowPass;
  else if (type == "hp") f.type = FilterType::HighPass;
  else if (type == "bp") f.type = FilterType::BandPass;
  else throw SourceError(where + ": filter type is lp, hp or bp");
  f.cutoff = Number(j, "cutoff", 20000.0, where);
  f.cutoffTo = Number(j, "to", 0.0, where);
  f.sweepTime = Number(j, "time", 0.0, where);
  f.q = Number(j, "q", 0.707, where);
  f.keyTrack = j.value("track", false);
  // The sweep in RenderLayer takes the logarithm of cutoffTo / cutoff, so the start must be above
  // 0. A target of 0 is accepted because it means no sweep, and q is used as a divisor in Svf.
  if (f.cutoff <= 0.0 || f.cutoffTo < 0.0 || f.q <= 0.0) {
    throw SourceError(where + ": cutoffs and q must be positive");
  }
  return f;
}

}  // namespace

Layer ParseLayer(const json& j, bool absoluteFrequency, const std::string& where) {
  // "comment" is accepted but never read, so a source can carry notes. A new layer setting must be
  // added to this list as well as read below, or every source using it is rejected.
  CheckKeys(j, {"wave", "freq", "ratio", "duty", "duty_to", "duty_time", "detune", "pitch",
                "pitch_steps", "vibrato", "tremolo", "env", "filter", "start", "length",
                "gain", "gain_db", "phase", "comment"},
            where);
  Layer layer;
  if (!j.contains("wave") || !j["wave"].is_string()) throw SourceError(where + ": needs a \"wave\"");
  layer.wave = ParseWave(j["wave"].get<std::string>(), where);

  if (absoluteFrequency) {
    // The wrong key gets its own message because CheckKeys lets both through; otherwise a layer
    // copied between effects and instruments would quietly fall back to its default frequency.
    if (j.contains("ratio")) throw SourceError(where + ": effects give \"freq\", not \"ratio\"");
    auto it = j.find("freq");
    if (it != j.end() && it->is_string()) {
      // NoteToHz writes straight into the layer, so "A4" stores 440 here.
      if (!NoteToHz(it->get<std::string>(), layer.frequency)) {
        throw SourceError(where + ": \"" + it->get<std::string>() + "\" is not a note");
      }
    } else {
      layer.frequency = Number(j, "freq", 440.0, where);
    }
  } else {
    if (j.contains("freq")) throw SourceError(where + ": instruments give \"ratio\", not \"freq\"");
    layer.frequency = Number(j, "ratio", 1.0, where);
  }
  // RenderLayer only wraps the phase upward, so it needs a frequency above zero.
  if (layer.frequency <= 0.0) throw SourceError(where + ": frequency must be positive");

  layer.duty = Number(j, "duty", 0.5, where);
  // The negative default marks "no duty sweep"; 0 or more would start one.
  layer.dutyTo = Number(j, "duty_to", -1.0, where);
  layer.dutyTime = Number(j, "duty_time", 0.0, where);
  layer.detuneCents = Number(j, "detune", 0.0, where);
  // Both keys fill the same curve and differ only in gliding or holding, so one would overwrite
  // the other.
  if (j.contains("pitch") && j.contains("pitch_steps")) {
    throw SourceError(where + ": give either \"pitch\" or \"pitch_steps\"");
  }
  if (j.contains("pitch")) layer.pitch = ParseCurve(j["pitch"], false, where + ".pitch");
  if (j.contains("pitch_steps")) layer.pitch = ParseCurve(j["pitch_steps"], true, where + ".pitch_steps");
  if (j.contains("vibrato")) {
    const json& v = j["vibrato"];
    CheckKeys(v, {"rate", "depth", "delay"}, where + ".vibrato");
    layer.vibratoRate = Number(v, "rate", 5.0, where);
    // The default depth of 0 leaves vibrato off even when a rate is given; tremolo below works the
    // same way.
    layer.vibratoDepth = Number(v, "depth", 0.0, where);
    layer.vibratoDelay = Number(v, "delay", 0.0, where);
  }
  if (j.contains("tremolo")) {
    const json& v = j["tremolo"];
    CheckKeys(v, {"rate", "depth"}, where + ".tremolo");
    layer.tremoloRate = Number(v, "rate", 5.0, where);
    layer.tremoloDepth = Number(v, "depth", 0.0, where);
  }
  if (j.contains("env")) {
    const json& e = j["env"];
    CheckKeys(e, {"a", "d", "s", "r", "curve"}, where + ".env");
    // The fallbacks are the Envelope's own defaults, so a source may give just the values it
    // changes.
    layer.env.attack = Number(e, "a", layer.env.attack, where);
    layer.env.decay = Number(e, "d", layer.env.decay, where);
    layer.env.sustain = Number(e, "s", layer.env.sustain, where);
    layer.env.release = Number(e, "r", layer.env.release, where);
    layer.env.curve = Number(e, "curve", layer.env.curve, where);
    // Envelope::At cuts the curve to a whole number, so 2.9 behaves like 2. Sustain has no upper
    // limit here and may exceed 1.
    if (layer.env.attack < 0 || layer.env.decay < 0 || layer.env.release < 0 ||
        layer.env.sustain < 0 || layer.env.curve < 1 || layer.env.curve > 8) {
      throw SourceError(where + ".env: times and sustain are >= 0, curve 1 to 8");
    }
  }
  if (j.contains("filter")) {
    const json& f = j["filter"];
    if (f.is_array()) {
      // List order matters: each filter works on the output of the one before it.
      for (std::size_t i = 0; i < f.size(); ++i) {
        layer.filters.push_back(ParseFilter(f[i], where + ".filter[" + std::to_string(i) + "]"));
      }
    } else {
      layer.filters.push_back(ParseFilter(f, where + ".filter"));
    }
  }
  layer.start = Number(j, "start", 0.0, where);
  layer.length = Number(j, "length", 0.1, where);
  layer.gain = Gain(j, where);
  layer.phase = Number(j, "phase", 0.0, where);
  // Must come after the envelope is read, since the release counts towards the limit: start 1,
  // length 2 and release 0.5 make 3.5 s. Without "env" the default release counts. The cap also
  // bounds how far one effect layer can grow the sample buffer.
  if (layer.start < 0.0 || layer.length < 0.0 || layer.start + layer.length + layer.env.release > 30.0) {
    throw SourceError(where + ": start and length must be >= 0 and the layer under 30 s");
  }
  return layer;
}

// Inside this body the parameter `json` hides the type alias of the same name.
std::vector<Layer> ParseLayers(const json& json, bool absoluteFrequency, const std::string& where) {
  if (!json.is_array() || json.empty()) throw SourceError(where + ": needs a non-empty \"layers\" list");
  std::vector<Layer> layers;
  for (std::size_t i = 0; i < json.size(); ++i) {
    layers.push_back(ParseLayer(json[i], absoluteFrequency, where + ".layers[" + std::to_string(i) + "]"));
  }
  return layers;
}

}  // namespace rr::synth
