#pragma once
// Reading layers from the JSON sound sources. Only the synth's own .cpp files include this.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "assetgen/synth/internal/Dsp.h"

namespace rr::synth {

// Thrown while parsing; turned into Rendered::error at the public boundary.
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Rejects keys outside `allowed` so that a typo in a source file is reported, not ignored.
void CheckKeys(const nlohmann::json& object, std::initializer_list<const char*> allowed,
               const std::string& where);

double Number(const nlohmann::json& object, const char* key, double fallback,
              const std::string& where);

// "gain" (linear) or "gain_db"; 1 when neither is given.
double Gain(const nlohmann::json& object, const std::string& where);

// absoluteFrequency: effects give "freq" in Hz or as a note name; instruments give
// "ratio" to the played note.
Layer ParseLayer(const nlohmann::json& json, bool absoluteFrequency, const std::string& where);
std::vector<Layer> ParseLayers(const nlohmann::json& json, bool absoluteFrequency,
                               const std::string& where);

}  // namespace rr::synth
