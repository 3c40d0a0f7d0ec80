/*
 * Keeps the flash access control register and checks that its wait states suit the system clock.
 * An ACR write stores the value, checks it against the present clock and then signals the timing
 * change; check_latency() can also be called with a frequency from outside. The other registers
 * read as constants.
 */
#include "flash_interface.hpp"

#include <cstdio>

namespace vb {
namespace {
constexpr std::uint32_t kHalfCycle = 1u << 3;  // HLFCYA: no cycle count changes with it
}  // namespace

FlashInterface::FlashInterface(const ModelContext& context, const Placement& place, Wiring wiring)
    : Peripheral(context, place), wiring_(std::move(wiring)) {}

std::uint32_t FlashInterface::read(std::uint32_t offset) {
  switch (offset) {
    case 0x00:
      // Bit 4 is copied to bit 5 on reading: a stored 0x12 reads as 0x32.
      return (acr_ & 0x1F) | ((acr_ & 0x10) << 1);  // PRFTBS follows PRFTBE
    case 0x0C:
      return 0;  // SR
    case 0x10:
      return 0x80;  // CR: LOCK
    case 0x1C:
      return 0x03FFFFFCu;  // OBR
    case 0x20:
      return 0xFFFFFFFFu;  // WRPR
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void FlashInterface::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  switch (offset) {
    case 0x00: {
      const std::uint32_t next = merge(acr_, value, mask) & 0x1F;
      if ((next & 7) > 2) unsupported("FLASH_ACR LATENCY above 2");
      // Store before checking, since check_latency() takes the wait states from acr_.
      acr_ = next;
      check_latency(wiring_.sysclk.hz());
      wiring_.timing_changed();
      break;
    }
    case 0x04:
    case 0x08:
    case 0x10:
    case 0x14:
      unsupported("flash programming (FLASH_KEYR/CR/AR)");
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

void FlashInterface::check_latency(double sysclk_hz) {
  // The limits themselves belong to the lower step: exactly 24 MHz needs 0 wait states, exactly 48
  // MHz needs 1, and 64 MHz needs 2.
  const unsigned needed = sysclk_hz > 48e6 ? 2 : sysclk_hz > 24e6 ? 1 : 0;
  if (wait_states() < needed) {
    char text[160];
    std::snprintf(text, sizeof text, "system clock %.0f MHz needs %u flash wait states, FLASH_ACR LATENCY is %u",
                  sysclk_hz / 1e6, needed, wait_states());
    reports_.stop_run(text, true);
  }
  if ((acr_ & kHalfCycle) != 0 && sysclk_hz > 8e6) {
    reports_.warn_once("flash-half-cycle",
                       "FLASH_ACR HLFCYA set with SYSCLK above 8 MHz (allowed only below 8 MHz); "
                       "the board times the flash as without it");
  }
}

}  // namespace vb
