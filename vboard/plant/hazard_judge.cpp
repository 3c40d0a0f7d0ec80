/*
 * Counts hazards by kind and decides whether each one ends the run or is only warned about. report
 * keeps the count and the first message of a kind, then either calls the fail handler or prints a
 * limited number of warnings; total and summary read those counts afterwards. The parsing
 * functions turn a comma-separated list of names into the hazards to allow.
 */
#include "hazard_judge.hpp"

#include <algorithm>
#include <cstdio>

namespace plant {

namespace {

// Indexed by the value of Hazard, so the order must follow the enumerators; a new kind needs its
// name at the same position.
const char* const names[hazard_kinds] = {"shoot-through", "overcurrent",          "overvoltage",
                                         "overspeed",     "undefined-gate",       "overheat",
                                         "short-pulse",   "uncontrolled-current", "non-finite"};
// Allowed hazards are warned about this many times each, then only counted.
constexpr unsigned warnings_per_kind = 3;

}  // namespace

bool allowable(Hazard hazard) { return hazard != Hazard::non_finite; }

const char* hazard_name(Hazard hazard) { return names[static_cast<unsigned>(hazard)]; }

bool hazard_from_name(const std::string& name, Hazard& hazard) {
  for (unsigned kind = 0; kind < hazard_kinds; ++kind) {
    if (name == names[kind]) {
      hazard = static_cast<Hazard>(kind);
      return true;
    }
  }
  return false;
}

std::string hazard_names() {
  std::string text;
  for (unsigned kind = 0; kind < hazard_kinds; ++kind) {
    if (allowable(static_cast<Hazard>(kind))) text += (text.empty() ? "" : ", ") + std::string(names[kind]);
  }
  return text;
}

bool hazards_from_list(const std::string& list, std::vector<Hazard>& hazards, std::string& error) {
  std::string::size_type from = 0;
  // The test includes the end of the list so that an empty last name is rejected: "overheat,"
  // continues at 9, its size, and finds "". Without the comma, from becomes 9 with a size of 8 and
  // the loop ends.
  while (from <= list.size()) {
    const auto comma = std::min(list.find(',', from), list.size());
    const std::string name = list.substr(from, comma - from);
    Hazard hazard;
    if (!hazard_from_name(name, hazard)) {
      error = "no hazard named '" + name + "' (" + hazard_names() + ")";
      return false;
    }
    if (!allowable(hazard)) {
      error = name + " cannot be allowed: a state that is no number leaves nothing to judge after it";
      return false;
    }
    // Names ahead of a bad one are already appended when the function returns false.
    hazards.push_back(hazard);
    from = comma + 1;
  }
  return true;
}

void HazardJudge::report(Hazard hazard, const std::string& message) {
  const unsigned kind = index(hazard);
  // Counted before the allowed test, so a hazard that ends the run also shows in total and
  // summary.
  if (count_[kind]++ == 0) first_[kind] = message;
  if (!allowed_[kind]) {
    // The hint to allow the hazard is left off for a kind that hazards_from_list would refuse.
    if (fail_) fail_(allowable(hazard) ? message + " (--allow " + names[kind] + " counts it and goes on)" : message);
    return;
  }
  // The count already includes this report: the first three print, the third says that it is the
  // last, and the fourth is silent.
  if (count_[kind] <= warnings_per_kind) {
    std::fprintf(stderr, "kelvara-vb: warning: %s (allowed)%s\n", message.c_str(),
                 count_[kind] == warnings_per_kind ? "; further ones are only counted" : "");
  }
}

unsigned HazardJudge::total() const {
  unsigned sum = 0;
  for (unsigned n : count_) sum += n;
  return sum;
}

std::string HazardJudge::summary() const {
  if (total() == 0) return "none";
  std::string text;
  for (unsigned kind = 0; kind < hazard_kinds; ++kind) {
    if (count_[kind] == 0) continue;
    if (!text.empty()) text += "\n                 ";
    text += std::string(names[kind]) + " " + std::to_string(count_[kind]) + (allowed_[kind] ? " (allowed)" : "") +
            ", first: " + first_[kind];
  }
  return text;
}

}  // namespace plant
