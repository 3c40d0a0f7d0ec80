// Analogue-to-digital converters: mode, regular channel sequence, calibration,
// software-started conversions.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

typedef struct {
  uint32_t ADC_Mode;
  FunctionalState ADC_ScanConvMode;
  FunctionalState ADC_ContinuousConvMode;
  uint32_t ADC_ExternalTrigConv;
  uint32_t ADC_DataAlign;
  uint8_t ADC_NbrOfChannel;
} ADC_InitTypeDef;

#define ADC_Mode_Independent ((uint32_t)0x00000000)
#define ADC_Mode_RegInjecSimult ((uint32_t)0x00010000)
#define ADC_Mode_RegSimult_AlterTrig ((uint32_t)0x00020000)
#define ADC_Mode_InjecSimult_FastInterl ((uint32_t)0x00030000)
#define ADC_Mode_InjecSimult_SlowInterl ((uint32_t)0x00040000)
#define ADC_Mode_InjecSimult ((uint32_t)0x00050000)
#define ADC_Mode_RegSimult ((uint32_t)0x00060000)
#define ADC_Mode_FastInterl ((uint32_t)0x00070000)
#define ADC_Mode_SlowInterl ((uint32_t)0x00080000)
#define ADC_Mode_AlterTrig ((uint32_t)0x00090000)

#define ADC_ExternalTrigConv_T1_CC1 ((uint32_t)0x00000000)
#define ADC_ExternalTrigConv_T1_CC2 ((uint32_t)0x00020000)
#define ADC_ExternalTrigConv_T1_CC3 ((uint32_t)0x00040000)
#define ADC_ExternalTrigConv_T2_CC2 ((uint32_t)0x00060000)
#define ADC_ExternalTrigConv_T3_TRGO ((uint32_t)0x00080000)
#define ADC_ExternalTrigConv_T4_CC4 ((uint32_t)0x000A0000)
#define ADC_ExternalTrigConv_Ext_IT11_TIM8_TRGO ((uint32_t)0x000C0000)
#define ADC_ExternalTrigConv_None ((uint32_t)0x000E0000)

#define ADC_DataAlign_Right ((uint32_t)0x00000000)
#define ADC_DataAlign_Left ((uint32_t)0x00000800)

#define ADC_Channel_0 ((uint8_t)0x00)
#define ADC_Channel_1 ((uint8_t)0x01)
#define ADC_Channel_2 ((uint8_t)0x02)
#define ADC_Channel_3 ((uint8_t)0x03)
#define ADC_Channel_4 ((uint8_t)0x04)
#define ADC_Channel_5 ((uint8_t)0x05)
#define ADC_Channel_6 ((uint8_t)0x06)
#define ADC_Channel_7 ((uint8_t)0x07)
#define ADC_Channel_8 ((uint8_t)0x08)
#define ADC_Channel_9 ((uint8_t)0x09)
#define ADC_Channel_10 ((uint8_t)0x0A)
#define ADC_Channel_11 ((uint8_t)0x0B)
#define ADC_Channel_12 ((uint8_t)0x0C)
#define ADC_Channel_13 ((uint8_t)0x0D)
#define ADC_Channel_14 ((uint8_t)0x0E)
#define ADC_Channel_15 ((uint8_t)0x0F)
#define ADC_Channel_16 ((uint8_t)0x10)
#define ADC_Channel_17 ((uint8_t)0x11)
#define ADC_Channel_TempSensor ((uint8_t)ADC_Channel_16)
#define ADC_Channel_Vrefint ((uint8_t)ADC_Channel_17)

#define ADC_SampleTime_1Cycles5 ((uint8_t)0x00)
#define ADC_SampleTime_7Cycles5 ((uint8_t)0x01)
#define ADC_SampleTime_13Cycles5 ((uint8_t)0x02)
#define ADC_SampleTime_28Cycles5 ((uint8_t)0x03)
#define ADC_SampleTime_41Cycles5 ((uint8_t)0x04)
#define ADC_SampleTime_55Cycles5 ((uint8_t)0x05)
#define ADC_SampleTime_71Cycles5 ((uint8_t)0x06)
#define ADC_SampleTime_239Cycles5 ((uint8_t)0x07)

// Interrupt codes: high byte the status flag, low byte the enable bit in CR1.
#define ADC_IT_EOC ((uint16_t)0x0220)
#define ADC_IT_AWD ((uint16_t)0x0140)
#define ADC_IT_JEOC ((uint16_t)0x0480)

#define ADC_FLAG_AWD ((uint8_t)0x01)
#define ADC_FLAG_EOC ((uint8_t)0x02)
#define ADC_FLAG_JEOC ((uint8_t)0x04)
#define ADC_FLAG_JSTRT ((uint8_t)0x08)
#define ADC_FLAG_STRT ((uint8_t)0x10)

uint16_t ADC_GetConversionValue(ADC_TypeDef* ADCx);

// The interrupt chain starts conversions and polls their ends at every turning
// point of TIM1: these are inline, so that with constant arguments each folds to
// its register accesses.

inline void ADC_SoftwareStartConvCmd(ADC_TypeDef* ADCx, FunctionalState NewState) {
  // A software start needs the external trigger enabled with SWSTART as its source.
  set_or_clear(ADCx->CR2, ADC_CR2_EXTTRIG | ADC_CR2_SWSTART, NewState);
}

inline void ADC_RegularChannelConfig(ADC_TypeDef* ADCx, uint8_t ADC_Channel, uint8_t Rank,
                                     uint8_t ADC_SampleTime) {
  constexpr uint32_t kSampleTimeFieldMask = 0x7;  // 3 bits per channel in SMPR1/2
  constexpr uint32_t kSequenceFieldMask = 0x1F;   // 5 bits per rank in SQR1..3
  constexpr uint8_t kChannelsInSmpr2 = 10;        // channels 0..9; SMPR1 holds 10..17
  constexpr uint8_t kRanksPerSqr = 6;             // SQR3: ranks 1..6, SQR2: 7..12, SQR1: 13..16
  const auto set_field = [](reg32_t& reg, uint32_t mask, unsigned shift, uint32_t value) {
    replace_bits(reg, mask << shift, value << shift);
  };
  if (ADC_Channel >= kChannelsInSmpr2) {
    set_field(ADCx->SMPR1, kSampleTimeFieldMask, 3u * (ADC_Channel - kChannelsInSmpr2), ADC_SampleTime);
  } else {
    set_field(ADCx->SMPR2, kSampleTimeFieldMask, 3u * ADC_Channel, ADC_SampleTime);
  }

  if (Rank <= kRanksPerSqr) {
    set_field(ADCx->SQR3, kSequenceFieldMask, 5u * (Rank - 1), ADC_Channel);
  } else if (Rank <= 2 * kRanksPerSqr) {
    set_field(ADCx->SQR2, kSequenceFieldMask, 5u * (Rank - 1 - kRanksPerSqr), ADC_Channel);
  } else {
    set_field(ADCx->SQR1, kSequenceFieldMask, 5u * (Rank - 1 - 2 * kRanksPerSqr), ADC_Channel);
  }
}

inline FlagStatus ADC_GetFlagStatus(ADC_TypeDef* ADCx, uint8_t ADC_FLAG) {
  return (ADCx->SR & ADC_FLAG) != 0 ? SET : RESET;
}

// Defined here, so that a caller passing constants gets only the register writes
// they come to; the drivers' source keeps the conversion result, which the
// interrupt chain calls.
namespace adc_driver {

inline constexpr uint32_t kSequenceLengthShift = 20;  // L[3:0] in SQR1
inline constexpr uint32_t kScanShift = 8;
inline constexpr uint32_t kContinuousShift = 1;
inline constexpr unsigned kItFlagShift = 8;

}  // namespace adc_driver

inline void ADC_Init(ADC_TypeDef* ADCx, ADC_InitTypeDef* ADC_InitStruct) {
  uint32_t cr1 = ADCx->CR1;
  cr1 &= ~(ADC_CR1_DUALMOD | ADC_CR1_SCAN);
  cr1 |= ADC_InitStruct->ADC_Mode | ((uint32_t)ADC_InitStruct->ADC_ScanConvMode << adc_driver::kScanShift);
  ADCx->CR1 = cr1;

  uint32_t cr2 = ADCx->CR2;
  cr2 &= ~(ADC_CR2_CONT | ADC_CR2_ALIGN | ADC_CR2_EXTSEL);
  cr2 |= ADC_InitStruct->ADC_DataAlign | ADC_InitStruct->ADC_ExternalTrigConv |
         ((uint32_t)ADC_InitStruct->ADC_ContinuousConvMode << adc_driver::kContinuousShift);
  ADCx->CR2 = cr2;

  uint32_t sqr1 = ADCx->SQR1;
  sqr1 &= ~ADC_SQR1_L;
  sqr1 |= ((uint32_t)(uint8_t)(ADC_InitStruct->ADC_NbrOfChannel - 1) << adc_driver::kSequenceLengthShift) & ADC_SQR1_L;
  ADCx->SQR1 = sqr1;
}

inline void ADC_StructInit(ADC_InitTypeDef* ADC_InitStruct) {
  ADC_InitStruct->ADC_Mode = ADC_Mode_Independent;
  ADC_InitStruct->ADC_ScanConvMode = DISABLE;
  ADC_InitStruct->ADC_ContinuousConvMode = DISABLE;
  ADC_InitStruct->ADC_ExternalTrigConv = ADC_ExternalTrigConv_T1_CC1;
  ADC_InitStruct->ADC_DataAlign = ADC_DataAlign_Right;
  ADC_InitStruct->ADC_NbrOfChannel = 1;
}

// Setting ADON wakes the converter; setting it again while on would start a
// conversion, which is why the driver only ever sets it here.
inline void ADC_Cmd(ADC_TypeDef* ADCx, FunctionalState NewState) { set_or_clear(ADCx->CR2, ADC_CR2_ADON, NewState); }

inline void ADC_ITConfig(ADC_TypeDef* ADCx, uint16_t ADC_IT, FunctionalState NewState) {
  set_or_clear(ADCx->CR1, (uint8_t)ADC_IT, NewState);
}

// The calibration bits stay set while their step runs and are cleared by the
// converter when it is done.
inline void ADC_ResetCalibration(ADC_TypeDef* ADCx) { ADCx->CR2 |= ADC_CR2_RSTCAL; }

inline FlagStatus ADC_GetResetCalibrationStatus(ADC_TypeDef* ADCx) {
  return (ADCx->CR2 & ADC_CR2_RSTCAL) != 0 ? SET : RESET;
}

inline void ADC_StartCalibration(ADC_TypeDef* ADCx) { ADCx->CR2 |= ADC_CR2_CAL; }

inline FlagStatus ADC_GetCalibrationStatus(ADC_TypeDef* ADCx) { return (ADCx->CR2 & ADC_CR2_CAL) != 0 ? SET : RESET; }

// The status flags clear where 0 is written.
inline void ADC_ClearFlag(ADC_TypeDef* ADCx, uint8_t ADC_FLAG) { ADCx->SR = ~(uint32_t)ADC_FLAG; }

inline ITStatus ADC_GetITStatus(ADC_TypeDef* ADCx, uint16_t ADC_IT) {
  const bool flagged = (ADCx->SR & (uint32_t)(ADC_IT >> adc_driver::kItFlagShift)) != 0;
  const bool enabled = (ADCx->CR1 & (uint32_t)(uint8_t)ADC_IT) != 0;
  return flagged && enabled ? SET : RESET;
}

inline void ADC_ClearITPendingBit(ADC_TypeDef* ADCx, uint16_t ADC_IT) {
  ADCx->SR = ~(uint32_t)(ADC_IT >> adc_driver::kItFlagShift);
}
