// ADC driver: converter mode, regular sequence, calibration, software start.
#include "stm32f10x_adc.h"

#include "register_bits.h"

namespace {

constexpr uint32_t kSequenceLengthShift = 20;  // L[3:0] in SQR1
constexpr uint32_t kScanShift = 8;
constexpr uint32_t kContinuousShift = 1;
constexpr unsigned kItFlagShift = 8;

}  // namespace

void ADC_Init(ADC_TypeDef* ADCx, ADC_InitTypeDef* ADC_InitStruct) {
  uint32_t cr1 = ADCx->CR1;
  cr1 &= ~(ADC_CR1_DUALMOD | ADC_CR1_SCAN);
  cr1 |= ADC_InitStruct->ADC_Mode | ((uint32_t)ADC_InitStruct->ADC_ScanConvMode << kScanShift);
  ADCx->CR1 = cr1;

  uint32_t cr2 = ADCx->CR2;
  cr2 &= ~(ADC_CR2_CONT | ADC_CR2_ALIGN | ADC_CR2_EXTSEL);
  cr2 |= ADC_InitStruct->ADC_DataAlign | ADC_InitStruct->ADC_ExternalTrigConv |
         ((uint32_t)ADC_InitStruct->ADC_ContinuousConvMode << kContinuousShift);
  ADCx->CR2 = cr2;

  uint32_t sqr1 = ADCx->SQR1;
  sqr1 &= ~ADC_SQR1_L;
  sqr1 |= ((uint32_t)(uint8_t)(ADC_InitStruct->ADC_NbrOfChannel - 1) << kSequenceLengthShift) & ADC_SQR1_L;
  ADCx->SQR1 = sqr1;
}

void ADC_StructInit(ADC_InitTypeDef* ADC_InitStruct) {
  ADC_InitStruct->ADC_Mode = ADC_Mode_Independent;
  ADC_InitStruct->ADC_ScanConvMode = DISABLE;
  ADC_InitStruct->ADC_ContinuousConvMode = DISABLE;
  ADC_InitStruct->ADC_ExternalTrigConv = ADC_ExternalTrigConv_T1_CC1;
  ADC_InitStruct->ADC_DataAlign = ADC_DataAlign_Right;
  ADC_InitStruct->ADC_NbrOfChannel = 1;
}

// Setting ADON wakes the converter; setting it again while on would start a
// conversion, which is why the driver only ever sets it here.
void ADC_Cmd(ADC_TypeDef* ADCx, FunctionalState NewState) { set_or_clear(ADCx->CR2, ADC_CR2_ADON, NewState); }

void ADC_ITConfig(ADC_TypeDef* ADCx, uint16_t ADC_IT, FunctionalState NewState) {
  set_or_clear(ADCx->CR1, (uint8_t)ADC_IT, NewState);
}

// The calibration bits stay set while their step runs and are cleared by the
// converter when it is done.
void ADC_ResetCalibration(ADC_TypeDef* ADCx) { ADCx->CR2 |= ADC_CR2_RSTCAL; }

FlagStatus ADC_GetResetCalibrationStatus(ADC_TypeDef* ADCx) { return (ADCx->CR2 & ADC_CR2_RSTCAL) != 0 ? SET : RESET; }

void ADC_StartCalibration(ADC_TypeDef* ADCx) { ADCx->CR2 |= ADC_CR2_CAL; }

FlagStatus ADC_GetCalibrationStatus(ADC_TypeDef* ADCx) { return (ADCx->CR2 & ADC_CR2_CAL) != 0 ? SET : RESET; }

uint16_t ADC_GetConversionValue(ADC_TypeDef* ADCx) { return (uint16_t)ADCx->DR; }

// The status flags clear where 0 is written.
void ADC_ClearFlag(ADC_TypeDef* ADCx, uint8_t ADC_FLAG) { ADCx->SR = ~(uint32_t)ADC_FLAG; }

ITStatus ADC_GetITStatus(ADC_TypeDef* ADCx, uint16_t ADC_IT) {
  const bool flagged = (ADCx->SR & (uint32_t)(ADC_IT >> kItFlagShift)) != 0;
  const bool enabled = (ADCx->CR1 & (uint32_t)(uint8_t)ADC_IT) != 0;
  return flagged && enabled ? SET : RESET;
}

void ADC_ClearITPendingBit(ADC_TypeDef* ADCx, uint16_t ADC_IT) { ADCx->SR = ~(uint32_t)(ADC_IT >> kItFlagShift); }
