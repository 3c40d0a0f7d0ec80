#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/standstill_window.hpp"
#include "console_capture.hpp"
#include "control/measurement_scaling.hpp"
#include "controller_state.hpp"
#include "core_cm3.h"
#include "diag/recorders.hpp"
#include "fake_device.hpp"
#include "stm32f10x.h"
#include "stm32f10x_adc.h"

namespace {

constexpr uint32_t kEndOfConversion = 0x02;      // ADC_SR EOC
constexpr uint32_t kStartConversion = 0x400000;  // ADC_CR2 SWSTART
constexpr uint16_t kTransmitterEmpty = 0x0080;   // USART_SR TXE
constexpr size_t kSamples = 1000;

constexpr char kFieldHeader[] = "\r\n Cas [ms]   Proud buzeni [mA]\r\n";
constexpr char kArmatureStepHeader[] = "\r\n Cas [us]   Proud kotvy [mA]\r\n";
constexpr char kFieldBoostHeader[] = "\r\n Cas [ms]   Proud kotvy [mA]\r\n";
constexpr char kTrailer[] = "\r\n\r\n";
constexpr char kNotWeakened[] = "Neplatna data, motor nebyl odbuzen na minimum regulatoru";
constexpr char kWaitMessages[] = "Cekam na odbuzeni\r\nZaznamenavam data\r\n";

// What the interrupt chain's standstill window finds for the open-loop recorders'
// check; the field regulator builds the field it is given at once.
std::atomic<uint8_t> window_finding{kWindowFoundStandstill};
void stand_in_for_the_chain() {
  if (reg_buzeni_en != 0 && proud_buzeni < static_cast<int32_t>(buzeni_max)) {
    proud_buzeni = static_cast<int32_t>(buzeni_max);
  }
  // Only a request still standing is answered, in one step: on the chip the chain
  // runs between two of the main loop's instructions, here it is a second thread,
  // which must not answer a request the recorder has meanwhile withdrawn.
  const uint8_t finding = window_finding.load();
  if (finding == kWindowRequested) return;  // a window left unanswered
  uint8_t requested = kWindowRequested;
  __atomic_compare_exchange_n(const_cast<uint8_t*>(&standstill_window), &requested, finding, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
}

// Stands in for the SysTick interrupt: a second thread keeps advancing
// SystemTicks, so every wait of a recording ends, and for the chain's window.
// on_tick runs before each tick and may look at the controller as an interrupt would.
class TickSource {
 public:
  explicit TickSource(std::function<void()> on_tick = {}) : on_tick_(std::move(on_tick)), thread_([this] { run(); }) {}
  ~TickSource() {
    stop_ = true;
    thread_.join();
  }
  TickSource(const TickSource&) = delete;
  TickSource& operator=(const TickSource&) = delete;

 private:
  void run() {
    while (!stop_) {
      stand_in_for_the_chain();
      if (on_tick_) on_tick_();
      SystemTicks = SystemTicks + 1;
      std::this_thread::yield();
    }
  }

  std::function<void()> on_tick_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: the thread starts once the members above exist
};

// ADC1 doing single software-started conversions: a start puts the result of
// raw_for(n) for the n-th conversion into the data register and sets the
// end-of-conversion flag; reading the data register clears the flag.
class Adc1Model {
 public:
  struct Conversion {
    uint8_t channel;
    uint8_t sample_time;
    uint32_t tick;
  };

  Adc1Model(FakeDevice& device, std::function<uint16_t(size_t)> raw_for) : raw_for_(std::move(raw_for)) {
    device.on_write(ADC1->CR2, [this](uint32_t value) {
      if ((value & kStartConversion) == 0) return;
      ADC1->CR2.set_raw(value & ~kStartConversion);  // the hardware clears the start bit
      const uint8_t channel = static_cast<uint8_t>(ADC1->SQR3.raw() & 0x1F);
      const uint32_t times = channel < 10 ? ADC1->SMPR2.raw() : ADC1->SMPR1.raw();
      const uint8_t sample_time = static_cast<uint8_t>((times >> (3 * (channel % 10))) & 0x7);
      ADC1->DR.set_raw(raw_for_(conversions.size()));
      conversions.push_back({channel, sample_time, SystemTicks});
      ADC1->SR.set_raw(ADC1->SR.raw() | kEndOfConversion);
      if (on_convert) on_convert();
    });
    device.on_read(ADC1->DR, [](uint32_t stored) {
      ADC1->SR.set_raw(ADC1->SR.raw() & ~kEndOfConversion);
      return stored;
    });
  }

  std::vector<Conversion> conversions;
  std::function<void()> on_convert;

 private:
  std::function<uint16_t(size_t)> raw_for_;
};

// The rows a table must hold: "%5u %5d\r\n" for indices 0 to 999, formatted by
// the host's C library.
std::string expected_rows(const std::function<int32_t(size_t)>& milliamps_for) {
  std::string rows;
  char line[32];
  for (size_t n = 0; n < kSamples; ++n) {
    std::snprintf(line, sizeof line, "%5u %5d\r\n", static_cast<unsigned>(n), static_cast<int>(milliamps_for(n)));
    rows += line;
  }
  return rows;
}

// "" when the texts agree, otherwise the first line where they part (a table is
// too long to read in a failure message).
std::string first_difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const size_t line_start = actual.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
  const size_t line = static_cast<size_t>(std::count(actual.begin(), actual.begin() + static_cast<long>(from), '\n'));
  return "line " + std::to_string(line) + ": got \"" + actual.substr(from, 40) + "\", want \"" +
         expected.substr(from, 40) + "\"";
}

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() : console(device) { reset_controller_state(); }

  FakeDevice device;
  ConsoleCapture console;
};

// ---------------------------------------------------------------------------
// The field boost recorder (command 13)

struct RaiseCase {
  const char* situation;
  int32_t minimum;
  uint16_t percent;
  uint32_t maximum;
  int32_t minimum_while_recording;
};

using RecorderFieldBoost = RecorderTest;

TEST_F(RecorderFieldBoost, RaisesTheFieldMinimumForTheRecordingOnlyAndRestoresIt) {
  const RaiseCase cases[] = {
      {"a third more", 1000, 33, 10000, 1330},
      {"half as much again", 1000, 50, 10000, 1500},
      {"no step", 1000, 0, 10000, 1000},
      {"raised value equal to the maximum", 1000, 50, 1500, 1500},
      {"raised value above the maximum", 1000, 100, 1400, 1400},
      {"drive stopped, maximum 0", 1000, 50, 0, 0},
      {"run-down, maximum equal to the minimum", 1000, 50, 1000, 1000},
      {"comparison is unsigned: a negative raised value is never below", -1000, 50, 10000, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    buzeni_min = c.minimum;
    zaznam_strida = c.percent;
    buzeni_max = c.maximum;
    In_ref_buzeni = c.minimum;
    std::set<int32_t> seen_by_the_field_regulator;
    {
      TickSource ticks([&] { seen_by_the_field_regulator.insert(int32_t{buzeni_min}); });
      Zaznam_odbuzovani();
    }
    EXPECT_EQ(seen_by_the_field_regulator.count(c.minimum_while_recording), 1u);
    for (int32_t seen : seen_by_the_field_regulator) {
      EXPECT_TRUE(seen == c.minimum || seen == c.minimum_while_recording) << "saw " << seen;
    }
    EXPECT_EQ(buzeni_min, c.minimum);
    console.clear();
  }
}

struct PlausibilityCase {
  const char* situation;
  int32_t field_reference;
  bool warned;
};

TEST_F(RecorderFieldBoost, WarnsWithoutALineEndWhenTheFieldIsNotAtItsMinimum) {
  const PlausibilityCase cases[] = {
      {"forward, weakened to the minimum", 1000, false},
      {"forward, not weakened", 5000, true},
      {"reverse: the reference is negative", -1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    buzeni_min = 1000;
    buzeni_max = 10000;
    In_ref_buzeni = c.field_reference;
    {
      TickSource ticks;
      Zaznam_odbuzovani();
    }
    const std::string expected_start = std::string(c.warned ? kNotWeakened : "") + kFieldBoostHeader;
    EXPECT_EQ(console.text().substr(0, expected_start.size()), expected_start);
    console.clear();
  }
}

TEST_F(RecorderFieldBoost, PrintsEveryArmatureCurrentExactly) {
  // Currents the interrupt chain can measure, from full regeneration to full
  // motoring; 32810 mA and 99974 mA do not fit in 16 bits as mA.
  const uint16_t raws[] = {4095, 3111, 3110, 3109, 2940, 2592, 0};
  for (uint16_t raw : raws) {
    const int32_t current = armature_current_from_raw(raw);
    SCOPED_TRACE(current);
    proud_kotva = current;
    In_ref_buzeni = buzeni_min;
    vysilej = 20;
    {
      TickSource ticks;
      Zaznam_odbuzovani();
    }
    const std::string rows = expected_rows([&](size_t) { return current; });
    EXPECT_EQ(first_difference(console.text(), kFieldBoostHeader + rows + kTrailer), "");
    EXPECT_EQ(vysilej, 0u);
    console.clear();
  }
}

TEST_F(RecorderFieldBoost, LeavesInterruptsOutputsAndReferenceAlone) {
  In_ref_buzeni = buzeni_min;
  In_ref_kotva = 25000;
  std::vector<std::string> touched;
  for (auto* reg : {&NVIC->ICER[0], &NVIC->ISER[0], &SysTick->LOAD}) {
    device.on_write(*reg, [&touched](uint32_t) { touched.push_back("interrupt or tick"); });
  }
  for (auto* reg : {&TIM1->CCR1, &TIM1->CCR2, &TIM3->CCR3, &TIM3->CCR4}) {
    device.on_write(*reg, [&touched](uint32_t) { touched.push_back("compare register"); });
  }
  {
    TickSource ticks;
    Zaznam_odbuzovani();
  }
  EXPECT_EQ(touched, std::vector<std::string>{});
  EXPECT_EQ(In_ref_kotva, 25000);
}

// ---------------------------------------------------------------------------
// The two open-loop recorders (commands 11 and 12)

struct RawTableCase {
  const char* recorder;
  void (*record)();
  const char* header;
  uint16_t raw_0, raw_1, raw_2, raw_999;
  const char* line_0;
  const char* line_1;
  const char* line_2;
  const char* line_999;
  int32_t (*milliamps)(uint16_t raw);
};

using RecorderRawTable = RecorderTest;

TEST_F(RecorderRawTable, PrintsEverySampleConvertedAsTheInterruptChainScalesIt) {
  const RawTableCase cases[] = {
      {"field", Zaznam_buzeni, kFieldHeader, 0, 3107, 4095, 3108, "    0 -40391\r\n", "    1     0\r\n",
       "    2 12844\r\n", "  999    13\r\n", field_current_from_raw},
      {"armature", Zaznam_kotvy, kArmatureStepHeader, 0, 3110, 4095, 3109, "    0 600230\r\n", "    1     0\r\n",
       "    2 -190105\r\n", "  999   193\r\n", armature_current_from_raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorder);
    const auto raw_for = [&c](size_t n) -> uint16_t {
      if (n == 0) return c.raw_0;
      if (n == 1) return c.raw_1;
      if (n == 2) return c.raw_2;
      if (n == 999) return c.raw_999;
      return static_cast<uint16_t>(n * 4);  // a ramp through the range
    };
    Adc1Model adc(device, raw_for);
    vysilej = 20;
    {
      TickSource ticks;
      c.record();
    }
    const std::string rows = expected_rows([&](size_t n) { return c.milliamps(raw_for(n)); });
    const std::string& text = console.text();
    const size_t header_at = text.find(c.header);
    ASSERT_NE(header_at, std::string::npos);
    const std::string table = text.substr(header_at + std::string(c.header).size());
    EXPECT_EQ(first_difference(table, rows + kTrailer), "");
    const std::string first_lines = std::string(c.line_0) + c.line_1 + c.line_2;
    EXPECT_EQ(table.substr(0, first_lines.size()), first_lines);
    const std::string end = c.line_999 + std::string(kTrailer);
    ASSERT_GE(table.size(), end.size());
    EXPECT_EQ(table.substr(table.size() - end.size()), end);
    EXPECT_EQ(vysilej, 0u);
    console.clear();
  }
}

// What a recorder does to the interrupt lines, the tick and the compare registers,
// woven into its console output as [marks] in the order it happened.
class RecorderSequence : public RecorderTest {
 protected:
  RecorderSequence() : adc(device, [](size_t) { return uint16_t{3000}; }) {
    mark_on_write(NVIC->ICER[0], "close");
    mark_on_write(NVIC->ISER[0], "open");
    mark_on_write(SysTick->LOAD, "reload");
    mark_on_write(TIM1->CCR1, "TIM1.CCR1");
    mark_on_write(TIM1->CCR2, "TIM1.CCR2");
    mark_on_write(TIM3->CCR3, "TIM3.CCR3");
    mark_on_write(TIM3->CCR4, "TIM3.CCR4");
  }

  template <typename T>
  void mark_on_write(const HostRegister<T>& reg, const char* name) {
    device.on_write(reg, [this, name](uint32_t value) {
      if (std::string(name) == "close" || std::string(name) == "open") {
        for (uint32_t line = 0; line < 32; ++line) {
          if ((value >> line) & 1) add_mark(std::string(name) + " " + std::to_string(line));
        }
      } else {
        add_mark(std::string(name) + "=" + std::to_string(value));
      }
    });
  }
  void add_mark(const std::string& mark) { marks.push_back({console.text().size(), mark, SystemTicks}); }

  // The console text with the marks in place.
  std::string transcript() const {
    std::string out;
    size_t printed = 0;
    for (const auto& m : marks) {
      out += console.text().substr(printed, m.at - printed) + "[" + m.name + "]";
      printed = m.at;
    }
    return out + console.text().substr(printed);
  }
  // Marks the first and the last of the 1000 conversions; runs the recorder.
  void record(void (*recorder)()) {
    adc.on_convert = [this] {
      if (adc.conversions.size() == 1) add_mark("first conversion");
      if (adc.conversions.size() == kSamples) add_mark("last conversion");
    };
    TickSource ticks;
    recorder();
  }
  // Every sample from the given input, each at least one tick after the one before.
  void expect_samples_of(uint8_t channel, uint8_t sample_time) const {
    ASSERT_EQ(adc.conversions.size(), kSamples);
    for (size_t n = 0; n < kSamples; ++n) {
      const auto& c = adc.conversions[n];
      const bool spaced = n == 0 || c.tick >= adc.conversions[n - 1].tick + 1;
      if (c.channel != channel || c.sample_time != sample_time || !spaced) {
        ADD_FAILURE() << "sample " << n << ": channel " << int{c.channel} << ", sample time " << int{c.sample_time}
                      << (spaced ? "" : ", in the same tick as the one before");
        return;
      }
    }
  }
  uint32_t tick_of(const std::string& name) const {
    for (const auto& m : marks) {
      if (m.name == name) return m.tick;
    }
    ADD_FAILURE() << "no mark " << name;
    return 0;
  }

  struct Mark {
    size_t at;
    std::string name;
    uint32_t tick;
  };
  std::vector<Mark> marks;
  Adc1Model adc;
};

struct SequenceCase {
  const char* recorder;
  void (*record)();
  uint16_t step;
  std::string stages_off;      // after the lines are closed, before the wait messages
  std::string step_applied;    // after the wait messages, before the first conversion
  std::string sampling_ended;  // after the last conversion, up to the first table line
  uint8_t channel;
  uint8_t sample_time;
  std::string decay_ends_at;  // the mark that follows the field decay wait
  int32_t (*milliamps)(uint16_t raw);
};

TEST_F(RecorderSequence, OpenLoopStepsDriveTheirStagesOnlyWhileTheChainIsStopped) {
  const SequenceCase cases[] = {
      {"field: both stages off, the armature chopper included", Zaznam_buzeni, 784,
       "[TIM1.CCR1=0][TIM1.CCR2=1600][TIM3.CCR3=0][TIM3.CCR4=0]", "[TIM3.CCR4=784]",
       std::string("[TIM3.CCR4=0]") + kFieldHeader, ADC_Channel_5, ADC_SampleTime_239Cycles5, "TIM3.CCR4=784",
       field_current_from_raw},
      {"armature: both stages off, sampled on the 63-cycle tick", Zaznam_kotvy, 1200,
       "[TIM1.CCR1=0][TIM1.CCR2=1600][TIM3.CCR3=0][TIM3.CCR4=0]", "[reload=62][TIM1.CCR1=1200]",
       std::string("[TIM1.CCR1=0]") + kArmatureStepHeader + "[reload=63998]", ADC_Channel_6, ADC_SampleTime_1Cycles5,
       "reload=62", armature_current_from_raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorder);
    reset_controller_state();
    marks.clear();
    adc.conversions.clear();
    console.clear();
    In_ref_kotva = 40000;
    zaznam_strida = c.step;
    record(c.record);

    const std::string rows = expected_rows([&](size_t) { return c.milliamps(3000); });
    EXPECT_EQ(first_difference(transcript(), "[close 18][close 25]" + c.stages_off + kWaitMessages + c.step_applied +
                                                 "[first conversion][last conversion]" + c.sampling_ended + rows +
                                                 kTrailer + "[open 18][open 25]"),
              "");
    EXPECT_EQ(In_ref_kotva, 0);
    expect_samples_of(c.channel, c.sample_time);
    EXPECT_GE(tick_of("close 18"), 2000u);  // the chain had its 2000 ticks
    EXPECT_GE(tick_of(c.decay_ends_at) - tick_of("TIM3.CCR4=0"), 2000u);
  }
}

// The open-loop steps need a standstill window's finding: a turning motor, or a
// window left unanswered, refuses the recording with the chain left running and
// nothing driven; a field too small for the window is raised to the run-down
// level meanwhile and its settings put back.
TEST_F(RecorderSequence, AMotorNotFoundStandingRefusesTheRecordingWithTheChainRunning) {
  const uint8_t findings[] = {kWindowFoundTurning, kWindowRequested /* no answer */};
  for (void (*recorder)() : {Zaznam_buzeni, Zaznam_kotvy}) {
    for (const uint8_t finding : findings) {
      SCOPED_TRACE(testing::Message() << (recorder == Zaznam_buzeni ? "field" : "armature") << ", finding "
                                      << int{finding});
      reset_controller_state();
      marks.clear();
      adc.conversions.clear();
      console.clear();
      zaznam_strida = 784;
      buzeni_max = 0;
      reg_buzeni_en = 0;
      window_finding = finding;
      record(recorder);
      window_finding = kWindowFoundStandstill;
      EXPECT_EQ(transcript(), "\r\nZaznam odmitnut, motor nestoji\r\n");
      EXPECT_TRUE(adc.conversions.empty());
      EXPECT_EQ(standstill_window, kWindowIdle) << "no window left asked for";
      EXPECT_EQ(proud_buzeni, 1000) << "the field was raised for the window";
      EXPECT_EQ(buzeni_max, 0u);
      EXPECT_EQ(reg_buzeni_en, 0);
      EXPECT_EQ(In_ref_kotva, 0);
    }
  }
}

// A break that came while the chain was stopped: held, it keeps the step off for
// the whole recording; released, the step is made and the break interrupt re-armed.
TEST_F(RecorderSequence, ABreakStillHeldKeepsTheStepOff) {
  constexpr uint16_t kBreakFlag = 0x0080;
  struct Case {
    void (*record)();
    std::string step_mark;
  };
  const Case cases[] = {{Zaznam_buzeni, "[TIM3.CCR4=500]"}, {Zaznam_kotvy, "[TIM1.CCR1=500]"}};
  for (bool held : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(held ? "held" : "released");
      reset_controller_state();
      marks.clear();
      adc.conversions.clear();
      console.clear();
      zaznam_strida = 500;
      break_hold = 1;
      TIM1->DIER.set_raw(0);
      device.on_read(TIM1->SR, [held](uint32_t) { return held ? uint32_t{kBreakFlag} : 0u; });
      record(c.record);
      EXPECT_EQ(transcript().find(c.step_mark) == std::string::npos, held) << transcript().substr(0, 200);
      EXPECT_EQ(break_hold, held ? 1 : 0);
      EXPECT_EQ((TIM1->DIER.raw() & kBreakFlag) != 0, !held) << "break interrupt armed again once released";
    }
  }
}

// ---------------------------------------------------------------------------
// The open-loop steps end where the stage's limits are: the field at the field
// limit (10.5 A), the armature at its trip level (250 A). The step's outputs are
// forced inactive at the first reading beyond, the recording goes on, and the
// outputs return to PWM mode once the off value is in force.

class RecorderStepLimit : public RecorderTest {
 protected:
  RecorderStepLimit() : adc(device, [this](size_t n) { return n < beyond_from ? healthy_raw : beyond_raw; }) {
    for (auto* reg : {&TIM1->CCMR1, &TIM3->CCMR2}) {
      device.on_write(*reg, [this, reg](uint32_t value) {
        writes.push_back({reg == &TIM1->CCMR1 ? "TIM1" : "TIM3", value, adc.conversions.size()});
      });
    }
  }
  struct ModeWrite {
    std::string timer;
    uint32_t value;
    size_t after_conversions;
  };
  size_t beyond_from = 0;
  uint16_t healthy_raw = 0, beyond_raw = 0;
  std::vector<ModeWrite> writes;
  Adc1Model adc;
};

TEST_F(RecorderStepLimit, TheStepIsForcedOffAtTheFirstReadingBeyondItsLimit) {
  struct Case {
    const char* name;
    void (*record)();
    const char* timer;
    uint16_t healthy_raw, beyond_raw;  // just inside and just beyond the limit
    uint32_t forced_inactive, pwm;
  };
  // Field: 3107 + 10500 / 13 = 3914 (10491 mA), 3915 beyond. Armature: 3110 -
  // 250000 / 193 = 1815 (+249.9 A), 1814 beyond.
  const Case cases[] = {
      {"field", Zaznam_buzeni, "TIM3", 3914, 3915, 0x4040, 0x6060},
      {"armature", Zaznam_kotvy, "TIM1", 1815, 1814, 0x4848, 0x7868},
  };
  for (const auto& c : cases) {
    for (const bool passes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (passes ? ", passes the limit" : ", stays at it"));
      reset_controller_state();
      writes.clear();
      adc.conversions.clear();
      zaznam_strida = 1500;
      healthy_raw = c.healthy_raw;
      beyond_raw = passes ? c.beyond_raw : c.healthy_raw;
      beyond_from = 300;
      {
        TickSource ticks;
        c.record();
      }
      ASSERT_EQ(adc.conversions.size(), kSamples) << "the recording goes on";
      std::vector<std::string> seen;
      for (const auto& w : writes) {
        if (w.timer == c.timer) seen.push_back(std::to_string(w.value) + "@" + std::to_string(w.after_conversions));
      }
      const std::vector<std::string> expected =
          passes ? std::vector<std::string>{std::to_string(c.forced_inactive) + "@301", std::to_string(c.pwm) + "@1000"}
                 : std::vector<std::string>{std::to_string(c.pwm) + "@1000"};
      EXPECT_EQ(seen.size(), passes ? 1000u - 300u + 1u : 1u) << "forced again at every reading beyond";
      EXPECT_EQ(seen.front(), expected.front());
      EXPECT_EQ(seen.back(), expected.back());
    }
  }
}

// ---------------------------------------------------------------------------
// Each recorder keeps its samples to itself

using RecorderSamples = RecorderTest;

TEST_F(RecorderSamples, AnotherRecordingInTheMiddleOfAPrintoutLeavesTheRestOfItAlone) {
  struct Recorder {
    const char* name;
    void (*record)();
  };
  const Recorder recorders[] = {
      {"field", Zaznam_buzeni}, {"armature", Zaznam_kotvy}, {"field boost", Zaznam_odbuzovani}};
  constexpr uint16_t kOwnRaw = 1000;
  constexpr uint16_t kOthersRaw = 2000;

  for (const auto& outer : recorders) {
    SCOPED_TRACE(outer.name);
    Adc1Model adc(device, [](size_t) { return kOwnRaw; });
    proud_kotva = armature_current_from_raw(kOwnRaw);
    In_ref_buzeni = buzeni_min;

    // At line 500 of the printout the other two recorders record other values.
    // Register accesses from inside a hook bypass the device models, so the
    // registers they need are prepared by hand; the two open-loop recorders
    // share the line index i, which is put back afterwards.
    std::string printed;
    size_t lines = 0;
    bool interleaved = false;
    device.on_write(USART1->DR, [&](uint32_t value) {
      printed += static_cast<char>(value & 0xFF);
      if (printed.back() == '\n') ++lines;
      if (interleaved || lines < 500) return;  // well inside the table
      interleaved = true;
      const uint16_t saved_index = i;
      const int32_t saved_current = proud_kotva;
      ADC1->SR.set_raw(kEndOfConversion);
      ADC1->DR.set_raw(kOthersRaw);
      USART1->SR.set_raw(kTransmitterEmpty);
      proud_kotva = armature_current_from_raw(kOthersRaw);
      for (const auto& other : recorders) {
        if (other.record != outer.record) other.record();
      }
      proud_kotva = saved_current;
      i = saved_index;
    });
    {
      TickSource ticks;
      outer.record();
    }
    ASSERT_TRUE(interleaved);
    const bool field = outer.record == Zaznam_buzeni;
    const int32_t own = field ? field_current_from_raw(kOwnRaw) : armature_current_from_raw(kOwnRaw);
    const std::string rows = expected_rows([&](size_t) { return own; });
    const size_t table_at = printed.find(" Cas [");
    ASSERT_NE(table_at, std::string::npos);
    const size_t rows_at = printed.find('\n', table_at) + 1;
    EXPECT_EQ(first_difference(printed.substr(rows_at), rows + kTrailer), "");
  }
}

// ---------------------------------------------------------------------------

using RecorderAdcMeasure = RecorderTest;

TEST_F(RecorderAdcMeasure, WaitsForTheEndOfConversionAndReturnsTheLowHalfOfTheDataRegister) {
  int polls_left = 0;
  device.on_write(ADC1->CR2, [&](uint32_t value) {
    if ((value & kStartConversion) != 0) polls_left = 5;  // a conversion takes five status reads
  });
  int polls = 0;
  device.on_read(ADC1->SR, [&](uint32_t stored) {
    ++polls;
    if (polls_left > 0 && --polls_left == 0) {
      ADC1->DR.set_raw(0xABCD0FFFu);  // upper half: the other converter in dual mode
      return stored | kEndOfConversion;
    }
    return stored;
  });
  EXPECT_EQ(ADC_Measure(ADC_Channel_6, ADC_SampleTime_1Cycles5), 0x0FFFu);
  EXPECT_EQ(polls, 5);
  EXPECT_EQ(ADC1->SQR3.raw() & 0x1F, uint32_t{ADC_Channel_6});
}

}  // namespace
