#include "hw/init.hpp"

#include "stm32f10x.h"
#include "stm32f10x_adc.h"
#include "stm32f10x_rcc.h"

namespace {
// The chain's channels and their sampling time (see set_chain_sampling_times).
void set_sampling_time(ADC_TypeDef* adc, uint8_t first_channel, uint8_t second_channel) {
  ADC_RegularChannelConfig(adc, first_channel, 1, ADC_SampleTime_13Cycles5);
  ADC_RegularChannelConfig(adc, second_channel, 1, ADC_SampleTime_13Cycles5);
}

// Single software-started conversions; the channel is chosen before each start.
// Only the converter whose conversion ends last in a phase (ADC2, started second)
// raises the end-of-conversion interrupt, so each phase enters the handler once.
void init_converter(ADC_TypeDef* adc, uint32_t clock, FunctionalState end_of_conversion_interrupt) {
  RCC_APB2PeriphClockCmd(clock, ENABLE);

  ADC_InitTypeDef record;
  record.ADC_Mode = ADC_Mode_Independent;
  record.ADC_ScanConvMode = DISABLE;
  record.ADC_ContinuousConvMode = DISABLE;
  record.ADC_ExternalTrigConv = ADC_ExternalTrigConv_None;
  record.ADC_DataAlign = ADC_DataAlign_Right;
  record.ADC_NbrOfChannel = 1;
  ADC_Init(adc, &record);

  ADC_ITConfig(adc, ADC_IT_EOC, end_of_conversion_interrupt);
  ADC_Cmd(adc, ENABLE);

  ADC_ResetCalibration(adc);
  while (ADC_GetResetCalibrationStatus(adc) == SET) {
  }
  ADC_StartCalibration(adc);
  while (ADC_GetCalibrationStatus(adc) == SET) {
  }
}
}  // namespace

void set_chain_sampling_times() {
  set_sampling_time(ADC1, ADC_Channel_5, ADC_Channel_6);
  set_sampling_time(ADC2, ADC_Channel_3, ADC_Channel_4);
}

void Init_ADC1() {
  init_converter(ADC1, RCC_APB2Periph_ADC1, DISABLE);
  set_sampling_time(ADC1, ADC_Channel_5, ADC_Channel_6);
}

void Init_ADC2() {
  init_converter(ADC2, RCC_APB2Periph_ADC2, ENABLE);
  set_sampling_time(ADC2, ADC_Channel_3, ADC_Channel_4);
}
