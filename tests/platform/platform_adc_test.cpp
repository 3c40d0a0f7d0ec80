// ADC driver: converter mode, regular channel and sample time selection, start.
#include <gtest/gtest.h>

#include "fake_device.hpp"
#include "stm32f10x_adc.h"

namespace {

class AdcDriver : public ::testing::Test {
 protected:
  FakeDevice device;
};

TEST_F(AdcDriver, InitSetsSoftwareStartedSingleRightAlignedConversions) {
  ADC_InitTypeDef init{};
  init.ADC_Mode = ADC_Mode_Independent;
  init.ADC_ScanConvMode = DISABLE;
  init.ADC_ContinuousConvMode = DISABLE;
  init.ADC_ExternalTrigConv = ADC_ExternalTrigConv_None;
  init.ADC_DataAlign = ADC_DataAlign_Right;
  init.ADC_NbrOfChannel = 1;
  // The registers start out opposite to the requested settings, so ADC_Init has to clear SCAN,
  // CONT, ALIGN and the sequence length itself. EOCIE and ADON belong to none of the settings and
  // must survive the call.
  ADC1->CR1.set_raw(ADC_CR1_SCAN | ADC_CR1_EOCIE);
  ADC1->CR2.set_raw(ADC_CR2_CONT | ADC_CR2_ALIGN | ADC_CR2_ADON);
  ADC1->SQR1.set_raw(ADC_SQR1_L);

  ADC_Init(ADC1, &init);

  EXPECT_EQ(ADC1->CR1.raw(), ADC_CR1_EOCIE) << "no scan, independent, other bits kept";
  EXPECT_EQ(ADC1->CR2.raw(), ADC_CR2_EXTSEL | ADC_CR2_ADON) << "SWSTART trigger source";
  EXPECT_EQ(ADC1->SQR1.raw(), 0u) << "sequence of one";
}

struct ChannelCase {
  uint8_t channel;
  uint8_t sample_time;
  uint32_t smpr1;
  uint32_t smpr2;
};

TEST_F(AdcDriver, RegularChannelGoesToRankOneWithItsSampleTime) {
  // Each sample time takes three bits. Channels 0 to 9 sit in SMPR2 at three times the channel
  // number, so channel 6 with code 2 gives 2 << 18. Channels 10 to 17 sit in SMPR1 counted from
  // 10, so channel 17 starts at bit 21.
  const ChannelCase cases[] = {
      {ADC_Channel_5, ADC_SampleTime_13Cycles5, 0, 2u << 15}, {ADC_Channel_6, ADC_SampleTime_13Cycles5, 0, 2u << 18},
      {ADC_Channel_3, ADC_SampleTime_239Cycles5, 0, 7u << 9}, {ADC_Channel_4, ADC_SampleTime_1Cycles5, 0, 0},
      {ADC_Channel_0, ADC_SampleTime_239Cycles5, 0, 7u},      {ADC_Channel_9, ADC_SampleTime_7Cycles5, 0, 1u << 27},
      {ADC_Channel_10, ADC_SampleTime_28Cycles5, 3u, 0},      {ADC_Channel_17, ADC_SampleTime_239Cycles5, 7u << 21, 0},
  };
  for (const ChannelCase& c : cases) {
    host_device::reset_registers();
    ADC1->SQR3.set_raw(0x3FFFFFFF);  // ranks 1..6 all channel 31
    ADC_RegularChannelConfig(ADC1, c.channel, 1, c.sample_time);
    // Only the lowest five bits, rank 1, may change: channel 5 turns 0x3FFFFFFF into 0x3FFFFFE5,
    // so the old 31 has to be cleared before the new number goes in.
    EXPECT_EQ(ADC1->SQR3.raw(), 0x3FFFFFE0u | c.channel) << int{c.channel};
    EXPECT_EQ(ADC1->SMPR1.raw(), c.smpr1) << int{c.channel};
    EXPECT_EQ(ADC1->SMPR2.raw(), c.smpr2) << int{c.channel};
  }
}

TEST_F(AdcDriver, SampleTimeChangesOnlyItsChannelsField) {
  ADC_RegularChannelConfig(ADC1, ADC_Channel_5, 1, ADC_SampleTime_239Cycles5);
  ADC_RegularChannelConfig(ADC1, ADC_Channel_6, 1, ADC_SampleTime_1Cycles5);
  ADC_RegularChannelConfig(ADC1, ADC_Channel_6, 1, ADC_SampleTime_55Cycles5);
  EXPECT_EQ(ADC1->SMPR2.raw(), (7u << 15) | (5u << 18));
  // Rank 1 held 5 before 6 was selected; ORing the new channel in without clearing would have left
  // 7.
  EXPECT_EQ(ADC1->SQR3.raw(), 6u) << "the last channel selected is converted";
}

// Five bits per rank: SQR3 holds ranks 1 to 6, SQR2 7 to 12 and SQR1 13 to 16. Rank 7 therefore
// starts at bit 0 of SQR2, rank 16 at (16 - 13) * 5 = 15 and rank 6 at (6 - 1) * 5 = 25.
TEST_F(AdcDriver, LaterRanksUseTheirSequenceRegisters) {
  ADC_RegularChannelConfig(ADC1, ADC_Channel_2, 7, ADC_SampleTime_1Cycles5);
  ADC_RegularChannelConfig(ADC1, ADC_Channel_3, 16, ADC_SampleTime_1Cycles5);
  ADC_RegularChannelConfig(ADC1, ADC_Channel_4, 6, ADC_SampleTime_1Cycles5);
  EXPECT_EQ(ADC1->SQR2.raw(), 2u);
  EXPECT_EQ(ADC1->SQR1.raw(), 3u << 15);
  EXPECT_EQ(ADC1->SQR3.raw(), 4u << 25);
}

TEST_F(AdcDriver, SoftwareStartSetsTriggerEnableAndStartBit) {
  ADC1->CR2.set_raw(ADC_CR2_EXTSEL | ADC_CR2_ADON);
  ADC_SoftwareStartConvCmd(ADC1, ENABLE);
  EXPECT_EQ(ADC1->CR2.raw(), ADC_CR2_SWSTART | ADC_CR2_EXTTRIG | ADC_CR2_EXTSEL | ADC_CR2_ADON);
}

TEST_F(AdcDriver, EndOfConversionInterruptAndFlag) {
  ADC_ITConfig(ADC2, ADC_IT_EOC, ENABLE);
  EXPECT_EQ(ADC2->CR1.raw(), ADC_CR1_EOCIE);
  EXPECT_EQ(ADC_GetFlagStatus(ADC2, ADC_FLAG_EOC), RESET);
  ADC2->SR.set_raw(ADC_SR_EOC | ADC_SR_STRT);
  EXPECT_EQ(ADC_GetFlagStatus(ADC2, ADC_FLAG_EOC), SET);
  ADC2->DR.set_raw(0x00010FFF);  // ADC1's half of a dual-mode result in the upper bits
  EXPECT_EQ(ADC_GetConversionValue(ADC2), 0x0FFF);
}

}  // namespace
