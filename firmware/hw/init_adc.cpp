#include "hw/init.hpp"

#include "stm32f10x.h"
#include "stm32f10x_adc.h"
#include "stm32f10x_rcc.h"

namespace {
// Single software-started conversions; the channel is chosen before each start.
void init_converter(ADC_TypeDef* adc, uint32_t clock) {
  RCC_APB2PeriphClockCmd(clock, ENABLE);

  ADC_InitTypeDef record;
  record.ADC_Mode = ADC_Mode_Independent;
  record.ADC_ScanConvMode = DISABLE;
  record.ADC_ContinuousConvMode = DISABLE;
  record.ADC_ExternalTrigConv = ADC_ExternalTrigConv_None;
  record.ADC_DataAlign = ADC_DataAlign_Right;
  record.ADC_NbrOfChannel = 1;
  ADC_Init(adc, &record);

  ADC_ITConfig(adc, ADC_IT_EOC, ENABLE);
  ADC_Cmd(adc, ENABLE);

  ADC_ResetCalibration(adc);
  while (ADC_GetResetCalibrationStatus(adc) == SET) {
  }
  ADC_StartCalibration(adc);
  while (ADC_GetCalibrationStatus(adc) == SET) {
  }
}
}  // namespace

void Init_ADC1() { init_converter(ADC1, RCC_APB2Periph_ADC1); }

void Init_ADC2() { init_converter(ADC2, RCC_APB2Periph_ADC2); }
