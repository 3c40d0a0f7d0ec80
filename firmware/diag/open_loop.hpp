// What the two open-loop recorders do around their step: they take the power
// stages over from the interrupt chain and hand them back afterwards.
#pragma once

#include <cstdint>

// Sets the armature reference to 0 and gives the still running chain 2000 ticks
// to bring the current down, then closes the ADC and the TIM1 update lines.
// From here on nothing but the recorder writes the compare registers.
void stop_interrupt_chain();

// Waits `ticks` ticks, feeding the watchdog at each.
void wait_feeding(uint32_t ticks);

// Writes the off values of both stages: armature chopper and field bridge.
void both_stages_off();

// Announces the wait, waits 2000 ticks for the field current to decay, then
// announces that recording begins.
void wait_for_field_decay();

// Where an open-loop step must end: the first reading beyond `raw_limit` (above
// it, or below it where the current falls as the reading rises) calls `end_step`,
// which switches the step's output off at once; the recording goes on.
struct StepLimit {
  uint16_t raw_limit;
  bool current_falls_as_raw_rises;
  void (*end_step)();
};

// Converts channel of ADC1 with sample_time 1000 times into samples, counting
// in index: the first conversion at once, each later one after the next tick.
// Each reading is checked against limit first.
void record_adc1(volatile uint16_t& index, int16_t* samples, uint8_t channel, uint8_t sample_time,
                 const StepLimit& limit);

// Reopens the ADC line, then the TIM1 update line; the chain resumes with the
// next update event.
void restart_interrupt_chain();
