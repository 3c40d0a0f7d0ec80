// The break handler prints while the main loop is printing: the firmware image
// on the board with the break input raised just before each instruction of
// fputc in turn, while the main loop answers a console byte. Neither text may
// lose or reorder a character.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_listener.hpp"
#include "exceptions.hpp"
#include "nvic.hpp"

namespace {

constexpr const char* kBreakMessage = "\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n";
constexpr const char* kAnswer = "\r\nData mam, zadej prikaz\r\n";
constexpr std::uint8_t kDataByte = 42;
constexpr std::uint16_t kReturn = 0x4770;  // bx lr

struct Console : vb::BoardListener {
  std::string text;
  void on_console_byte(std::uint8_t byte, vb::Cycle) override { text.push_back(static_cast<char>(byte)); }
};

void run_to(vb::Board& board, double seconds) {
  const vb::RunResult result = board.run_until(vb::cycles_from_seconds(seconds));
  EXPECT_TRUE(result.time_reached) << result.reason;
}

// fputc's instructions from its start to its return; its literal pool follows.
std::vector<std::uint32_t> instructions_of_fputc(vb::Board& board) {
  std::vector<std::uint32_t> addresses;
  const auto fputc = board.find_variable("fputc");
  if (!fputc) return addresses;
  const std::uint32_t start = fputc->address & ~1u;
  for (std::uint32_t at = start; at < start + fputc->size;) {
    std::uint16_t halfword = 0;
    if (!board.read_memory(at, &halfword, sizeof halfword)) break;
    addresses.push_back(at);
    if (halfword == kReturn) break;
    at += (halfword >> 11) >= 0x1D ? 4 : 2;  // 32-bit Thumb-2 encodings start 0b11101, 0b11110, 0b11111
  }
  return addresses;
}

struct Answer {
  std::string console;
  bool break_raised = false;
  bool stuck_in_adc_handler = false;  // the ADC handler active for the last 10 ms, nothing entered meanwhile
};

constexpr unsigned kAdcException = 16 + 18;

// Boots, waits for the break line to open and sends one data byte; while the main
// loop prints its answer, the break input rises just before the instruction
// `break_before` runs (if given), and falls again 20 ms later.
Answer answer_a_byte(std::optional<std::uint32_t> break_before) {
  vb::Board board(KELVARA_ELF);
  Console console;
  board.add_listener(&console);
  run_to(board, 1.05);
  EXPECT_TRUE(board.nvic().is_enabled(16 + 24)) << "the break line is open";
  board.console_input(&kDataByte, 1);
  Answer answer;
  if (break_before) {
    board.before_instruction(*break_before, [&board, &answer](vb::Cycle) {
      board.set_break_input(true);
      answer.break_raised = true;
    });
  }
  run_to(board, 1.07);
  board.set_break_input(false);
  const bool adc_active = board.nvic().is_active(kAdcException);
  const std::uint64_t entries = board.exceptions().entries();
  run_to(board, 1.08);
  answer.stuck_in_adc_handler =
      adc_active && board.nvic().is_active(kAdcException) && board.exceptions().entries() == entries;
  answer.console = console.text;
  return answer;
}

TEST(ConsoleOutputPath, ABreakMessageAtAnyInstructionOfTheMainLoopsFputcLosesNoCharacter) {
  ASSERT_TRUE(std::ifstream(KELVARA_ELF).good()) << KELVARA_ELF << " is missing: build the target first";
  const Answer reference = answer_a_byte(std::nullopt);
  ASSERT_NE(reference.console.find(kAnswer), std::string::npos) << reference.console;
  ASSERT_GT(reference.console.size(), 90u);
  ASSERT_EQ(reference.console.find(kBreakMessage), std::string::npos);

  std::vector<std::uint32_t> addresses;
  {
    vb::Board board(KELVARA_ELF);
    addresses = instructions_of_fputc(board);
  }
  ASSERT_GE(addresses.size(), 7u) << "the wait for TXE, the write and the return";

  // The table: one run per instruction, the break raised just before it. An
  // instruction that the main loop does not run (one only an interrupt's print
  // takes) raises no break.
  unsigned broken_at = 0;
  for (const std::uint32_t at : addresses) {
    SCOPED_TRACE(testing::Message() << "break before the instruction at 0x" << std::hex << at);
    const Answer run = answer_a_byte(at);
    if (!run.break_raised) {
      EXPECT_EQ(run.console, reference.console);
      continue;
    }
    ++broken_at;
    // After the break message's print two update events may start two conversion
    // pairs before the ADC handler runs: the handler must never stay waiting for a
    // conversion that nothing started.
    EXPECT_FALSE(run.stuck_in_adc_handler) << "the core stays in the ADC handler";
    const std::size_t message = run.console.find(kBreakMessage);
    if (message == std::string::npos) {
      ADD_FAILURE() << "the break message is not whole: " << run.console.substr(run.console.size() - 90);
      continue;
    }
    std::string without_message = run.console;
    without_message.erase(message, std::string(kBreakMessage).size());
    EXPECT_EQ(without_message, reference.console) << "the main loop's text is whole and in order";
  }
  std::printf("break raised before %u of fputc's %zu instructions\n", broken_at, addresses.size());
  EXPECT_GE(broken_at, 7u);
}

}  // namespace
