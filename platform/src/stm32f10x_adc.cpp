// ADC driver: converter mode, regular sequence, calibration, software start.
#include "stm32f10x_adc.h"
#include "register_bits.h"

uint16_t ADC_GetConversionValue(ADC_TypeDef* ADCx) { return (uint16_t)ADCx->DR; }
