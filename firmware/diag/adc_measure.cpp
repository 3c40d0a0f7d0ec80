/*
 * Polls one ADC1 conversion to completion; an EOC flag left set beforehand would end the wait with
 * an old result.
 */
#include "diag/recorders.hpp"

#include "stm32f10x.h"
#include "stm32f10x_adc.h"

uint16_t ADC_Measure(uint8_t Channel, uint8_t SamplingTime) {
  ADC_RegularChannelConfig(ADC1, Channel, 1, SamplingTime);
  ADC_SoftwareStartConvCmd(ADC1, ENABLE);
  while (ADC_GetFlagStatus(ADC1, ADC_FLAG_EOC) != SET) {
  }
  return static_cast<uint16_t>(ADC1->DR);  // reading the result clears the flag
}
