// Device model for driver tests: the clock switch status (SWS) follows the
// requested system clock (SW) as soon as CFGR is written.
#pragma once

#include "fake_device.hpp"
#include "stm32f10x.h"

inline void model_clock_switch(FakeDevice& device) {
  device.on_write(RCC->CFGR, [](uint32_t v) { RCC->CFGR.set_raw((v & ~RCC_CFGR_SWS) | ((v & RCC_CFGR_SW) << 2)); });
}
