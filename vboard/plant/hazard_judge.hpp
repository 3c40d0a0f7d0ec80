// What would damage the real power stage or motor: the board's judgement of a
// run. A hazard stops the run as a failure, unless it is allowed (`--allow`),
// when it is counted and warned about and the run goes on.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plant {

enum class Hazard : unsigned {
  shoot_through,         // both switches of one leg conduct at once
  overcurrent,           // armature or field current beyond its rating
  overvoltage,           // bus voltage beyond its rating
  overspeed,             // motor speed beyond its rating
  undefined_gate,        // an undriven gate (gate_pull none) while its circuit carries current
  overheat,              // a winding or a side of the chopper beyond its temperature limit
  short_pulse,           // an armature chopper pulse or gap shorter than the switches' on plus off time
  uncontrolled_current,  // the back-EMF outside what the chopper controls drives current through a diode
  non_finite,            // a current, voltage, speed or temperature of the model is no finite number
};
constexpr unsigned hazard_kinds = 9;

// Every hazard but non-finite can be allowed. A state that is no number makes
// every comparison with a rating false, so nothing after it can be judged: the
// run always ends there.
bool allowable(Hazard hazard);

// The names: shoot-through, overcurrent, overvoltage, overspeed, undefined-gate,
// overheat, short-pulse, uncontrolled-current, non-finite.
const char* hazard_name(Hazard hazard);
bool hazard_from_name(const std::string& name, Hazard& hazard);
// The names `--allow` takes (the allowable hazards').
std::string hazard_names();
// "overcurrent,short-pulse" into its hazards; false (with a message in error) for
// a name it does not know or a hazard that cannot be allowed.
bool hazards_from_list(const std::string& list, std::vector<Hazard>& hazards, std::string& error);

class HazardJudge {
 public:
  using Fail = std::function<void(const std::string& message)>;

  // `fail` ends the run (the board's failure stop); without one hazards are
  // only recorded.
  explicit HazardJudge(Fail fail = {}) : fail_(std::move(fail)) {}

  void allow(Hazard hazard) { allowed_[index(hazard)] = allowable(hazard); }
  bool allowed(Hazard hazard) const { return allowed_[index(hazard)]; }

  // One occurrence; `message` says what, where and when.
  void report(Hazard hazard, const std::string& message);

  unsigned count(Hazard hazard) const { return count_[index(hazard)]; }
  unsigned total() const;
  const std::string& first(Hazard hazard) const { return first_[index(hazard)]; }
  // "none", or each kind seen with its count and first occurrence.
  std::string summary() const;

 private:
  static unsigned index(Hazard hazard) { return static_cast<unsigned>(hazard); }

  Fail fail_;
  bool allowed_[hazard_kinds] = {};
  unsigned count_[hazard_kinds] = {};
  std::string first_[hazard_kinds];
};

}  // namespace plant
