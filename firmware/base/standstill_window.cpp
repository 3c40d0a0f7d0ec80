#include "base/standstill_window.hpp"

#include "base/state.hpp"

volatile uint8_t standstill_window = kWindowIdle;

int32_t run_down_field() {
  const int32_t minimum = buzeni_min;
  return minimum > kRunDownFieldFloor ? minimum : kRunDownFieldFloor;
}
