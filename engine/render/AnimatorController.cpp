/*
 * Turns JSON text into an AnimatorController whose links are plain indices. Read works front to
 * back: parameters, then states, then transitions, because each part looks up names in the ones
 * already stored. A field it rejects throws Fail, which ParseAnimatorController catches and turns
 * into the result's error, so a caller gets either a complete controller or none.
 * LoadAnimatorController reads the file, runs the same parser and puts the path before its
 * message.
 */
#include "engine/render/AnimatorController.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace rr {

// Linear search that gives the index of the first match. A missing name gives -1, so callers must
// test the sign before indexing.
int AnimatorController::FindParameter(const std::string& name) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return static_cast<int>(i);
  return -1;
}

int AnimatorController::FindState(const std::string& name) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

using nlohmann::json;

// Carries the error text out of the nested reading code; ParseAnimatorController is where it is
// caught.
struct Fail {
  std::string why;
};

// Only an absent key takes the fallback. A key that is present with another type, null included,
// is an error.
float Number(const json& j, const char* key, float fallback, const std::string& where) {
  if (!j.contains(key)) return fallback;
  if (!j[key].is_number()) throw Fail{where + "." + key + " is not a number"};
  return j[key].get<float>();
}

AnimatorController Read(const json& root) {
  if (!root.is_object()) throw Fail{"not a JSON object"};
  AnimatorController c;
  if (!root.contains("parameters") || !root["parameters"].is_object()) throw Fail{"no \"parameters\" object"};
  // The JSON library keeps object members sorted by key, so parameter indices follow name order,
  // not file order.
  for (const auto& [name, v] : root["parameters"].items()) {
    AnimatorController::Parameter p;
    p.name = name;
    // The JSON type fixes the kind: true makes a boolean, but 1 makes a float, which then refuses
    // "equals" conditions.
    if (v.is_boolean()) {
      p.value = v.get<bool>() ? 1.0f : 0.0f;
    } else if (v.is_number()) {
      p.isFloat = true;
      p.value = v.get<float>();
    } else {
      throw Fail{"parameter \"" + name + "\" is neither a boolean nor a number"};
    }
    c.parameters.push_back(p);
  }
  if (!root.contains("states") || !root["states"].is_array() || root["states"].empty())
    throw Fail{"no \"states\" list"};
  for (size_t i = 0; i < root["states"].size(); ++i) {
    const json& s = root["states"][i];
    const std::string where = "states[" + std::to_string(i) + "]";
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("clip") || !s["clip"].is_string())
      throw Fail{where + " needs a \"name\" and a \"clip\""};
    AnimatorController::State st;
    st.name = s["name"].get<std::string>();
    // Runs before the push, so it compares with earlier states only. FindState returns the first
    // match, so a second state of that name could never be reached.
    if (c.FindState(st.name) >= 0) throw Fail{"two states named \"" + st.name + "\""};
    st.clip = s["clip"].get<std::string>();
    if (s.contains("loop")) {
      if (!s["loop"].is_boolean()) throw Fail{where + ".loop is not a boolean"};
      st.loop = s["loop"].get<bool>();
    }
    st.speed = Number(s, "speed", 1, where);
    if (s.contains("speedParameter")) {
      const std::string p = s["speedParameter"].is_string() ? s["speedParameter"].get<std::string>() : "";
      st.speedParameter = c.FindParameter(p);
      // The sign test has to come first: it keeps -1 from being used as an index.
      if (st.speedParameter < 0 || !c.parameters[static_cast<size_t>(st.speedParameter)].isFloat)
        throw Fail{where + ".speedParameter names no float parameter"};
    }
    c.states.push_back(st);
  }
  c.defaultState = 0;
  if (root.contains("defaultState")) {
    // A value that is not a string becomes -1 and fails just like an unknown name.
    c.defaultState = root["defaultState"].is_string() ? c.FindState(root["defaultState"].get<std::string>()) : -1;
    if (c.defaultState < 0) throw Fail{"defaultState names no state"};
  }
  if (root.contains("transitions")) {
    if (!root["transitions"].is_array()) throw Fail{"\"transitions\" is not a list"};
    for (size_t i = 0; i < root["transitions"].size(); ++i) {
      const json& t = root["transitions"][i];
      const std::string where = "transitions[" + std::to_string(i) + "]";
      if (!t.is_object()) throw Fail{where + " is not an object"};
      // Resolves one end of the transition. "Any" is tested before the state list and only for
      // "from", so it gives -1 there even if a state has that name; as "to" it is looked up like
      // other names.
      auto state = [&](const char* key) {
        const std::string name = t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : "";
        if (name == "Any" && std::string(key) == "from") return -1;
        const int s = c.FindState(name);
        if (s < 0) throw Fail{where + "." + key + " names no state"};
        return s;
      };
      AnimatorController::Transition tr;
      tr.from = state("from");
      tr.to = state("to");
      // A missing duration gives 0.1, while a negative one such as -0.5 is clamped to 0 instead of
      // being refused.
      tr.duration = std::max(0.0f, Number(t, "duration", 0.1f, where));
      tr.exitTime = std::max(0.0f, Number(t, "exitTime", 0, where));
      if (t.contains("conditions")) {
        if (!t["conditions"].is_array()) throw Fail{where + ".conditions is not a list"};
        for (const json& k : t["conditions"]) {
          AnimatorController::Condition cond;
          const std::string p = k.is_object() && k.contains("param") && k["param"].is_string()
                                    ? k["param"].get<std::string>()
                                    : "";
          cond.parameter = c.FindParameter(p);
          if (cond.parameter < 0) throw Fail{where + ": a condition names no parameter (\"" + p + "\")"};
          const bool isFloat = c.parameters[static_cast<size_t>(cond.parameter)].isFloat;
          // The key must suit the parameter's kind, and op keeps its default, Equals, for
          // booleans. The first branch that fits wins, so a range such as 0.5 to 2 takes two
          // conditions, one "greater" and one "less".
          if (k.contains("equals") && k["equals"].is_boolean() && !isFloat) {
            cond.value = k["equals"].get<bool>() ? 1.0f : 0.0f;
          } else if (k.contains("greater") && k["greater"].is_number() && isFloat) {
            cond.op = AnimatorController::Condition::Op::Greater;
            cond.value = k["greater"].get<float>();
          } else if (k.contains("less") && k["less"].is_number() && isFloat) {
            cond.op = AnimatorController::Condition::Op::Less;
            cond.value = k["less"].get<float>();
          } else {
            throw Fail{where + ": the condition on \"" + p +
                       "\" needs \"equals\": true|false (booleans) or \"greater\"/\"less\": N (floats)"};
          }
          tr.conditions.push_back(cond);
        }
      }
      c.transitions.push_back(std::move(tr));
    }
  }
  return c;
}

}  // namespace

AnimatorControllerResult ParseAnimatorController(const std::string& text) {
  AnimatorControllerResult r;
  // With exceptions turned off, bad text yields a discarded value, which is tested next.
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    r.error = "not valid JSON";
    return r;
  }
  try {
    r.controller = std::make_shared<AnimatorController>(Read(root));
  } catch (const Fail& f) {
    r.error = f.why;
  }
  return r;
}

AnimatorControllerResult LoadAnimatorController(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {nullptr, "cannot open " + path};
  std::stringstream ss;
  ss << in.rdbuf();
  AnimatorControllerResult r = ParseAnimatorController(ss.str());
  // A bad field then reads like "a.json: states[2].loop is not a boolean". The open failure above
  // returns early because it already holds the path.
  if (!r) r.error = path + ": " + r.error;
  return r;
}

}  // namespace rr
