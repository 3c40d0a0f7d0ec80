// Case tables for the regulator tests: each row gives the inputs of one step and
// names the stored quantities it expects afterwards; register accesses can be
// logged in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "controller_state.hpp"
#include "fake_device.hpp"

struct Quantity {
  const char* name;
  std::function<int64_t()> read;
};

using Expected = std::vector<std::pair<Quantity, int64_t>>;

inline void expect_quantities(const Expected& expected) {
  for (const auto& [quantity, value] : expected) {
    EXPECT_EQ(quantity.read(), value) << quantity.name;
  }
}

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

// One row of a case table: the inputs of one step and what it must leave stored.
template <typename Step>
struct RegulatorCase {
  const char* name;
  Step step;
  Expected expected;
};

// Fixture of a case table: every case starts from the power-on state.
template <typename Step>
class RegulatorCases : public ::testing::Test {
 protected:
  using Case = RegulatorCase<Step>;

  RegulatorCases() { reset_controller_state(); }

  // Sets the step's inputs and runs the regulator.
  virtual void run(const Step& step) = 0;
  // What must hold after every case besides the quantities it names.
  virtual void check_always() {}

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    reset_controller_state();
    run(c.step);
    expect_quantities(c.expected);
    check_always();
  }

  FakeDevice device;
};

struct RegisterAccess {
  std::string reg;
  uint32_t value;
  bool operator==(const RegisterAccess& o) const { return reg == o.reg && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& os, const RegisterAccess& a) { return os << a.reg << "=" << a.value; }

// A quantity named after, and reading, the global of the same name.
#define REGULATOR_QUANTITY(global)            \
  const Quantity global {                     \
#global, [] { return int64_t{::global}; } \
  }
