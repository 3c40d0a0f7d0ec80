/*
 * Models the port registers and works out what each pin carries. Register writes and outside
 * changes update the stored state and then call changed(), which tells the pin wiring that levels
 * may have moved. Levels are not cached: drive() and level() derive them from the mode, latch and
 * outside state whenever asked, so an IDR read reflects the present routes and drives. Afio holds
 * the remap bits and signals when they are written, as the pins' alternate functions depend on
 * them.
 */
#include "gpio.hpp"

namespace vb {

Gpio::Gpio(const ModelContext& context, const Placement& place, char port, PinWiring& wiring)
    : Peripheral(context, place), port_(port), wiring_(wiring) {}

Drive Gpio::drive(unsigned pin) const {
  const unsigned cfg = config(pin);
  const bool latch = ((odr_ >> pin) & 1u) != 0;
  // Nonzero MODE bits mean output. CNF then gives bit 3 for alternate function and bit 2 for open
  // drain: nibble 0x7 is a general-purpose open-drain output, 0xB an alternate-function push-pull
  // one.
  if ((cfg & 3) != 0) {
    const Drive out = (cfg & 8) ? wiring_.alternate_function(port_, pin) : drive_of(latch);
    const bool open_drain = (cfg & 4) != 0;
    // An open-drain stage can only pull low, so a high from the latch or the peripheral leaves the
    // line to whatever else drives it.
    return open_drain && out == Drive::high ? Drive::undriven : out;
  }
  // Tested before the internal pull, so an outside driver overrides the pull-up or pull-down that
  // ODR selects.
  if (((driven_ >> pin) & 1u) != 0) return drive_of(((inputs_ >> pin) & 1u) != 0);
  if (cfg == 8) return drive_of(latch);  // pull-up or pull-down
  return Drive::undriven;
}

// Sources are tried from strongest to weakest: the result of drive(), an outside driver, an
// outside resistor, then the floating level. Changing the order changes which one wins on a shared
// pin.
bool Gpio::level(unsigned pin) const {
  const Drive d = drive(pin);
  if (d != Drive::undriven) return d == Drive::high;
  if (((driven_ >> pin) & 1u) != 0) return ((inputs_ >> pin) & 1u) != 0;  // an output not driving: the outside's
  if (((pulled_ >> pin) & 1u) != 0) return ((pull_levels_ >> pin) & 1u) != 0;
  return wiring_.floating_level(port_, pin);
}

void Gpio::set_outside_pull(unsigned pin, Drive pull) {
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << pin);
  pulled_ = static_cast<std::uint16_t>(pull == Drive::undriven ? pulled_ & ~bit : pulled_ | bit);
  // Removing the resistor clears its level bit too, though that bit counts only while the pin's
  // bit in pulled_ is set.
  pull_levels_ = static_cast<std::uint16_t>(pull == Drive::high ? pull_levels_ | bit : pull_levels_ & ~bit);
  changed();
}

void Gpio::set_input(unsigned pin, bool level) {
  const std::uint16_t bit_mask = static_cast<std::uint16_t>(1u << pin);
  inputs_ = static_cast<std::uint16_t>(level ? inputs_ | bit_mask : inputs_ & ~bit_mask);
  // Once set here, the outside driver stays on the pin; set_input() changes its level but has no
  // way to release it.
  driven_ = static_cast<std::uint16_t>(driven_ | bit_mask);
  changed();
}

void Gpio::changed() { wiring_.pins_changed(scheduler_.now()); }

std::uint32_t Gpio::read(std::uint32_t offset) {
  switch (offset) {
    case 0x00:
      return crl_;
    case 0x04:
      return crh_;
    case 0x08: {
      std::uint32_t idr = 0;
      for (unsigned pin = 0; pin < 16; ++pin) {
        // Analog pins read 0 in IDR whatever their level.
        if (!is_analog(pin) && level(pin)) idr |= 1u << pin;
      }
      return idr;
    }
    case 0x0C:
      return odr_;
    case 0x10:
    case 0x14:
      return 0;
    case 0x18:
      return lckr_;
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Gpio::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  // BSRR and BRR act on the ones written, so bits outside the access must be zero. ODR, CRL and
  // CRH go through merge(), which keeps their old bits instead.
  value &= mask;
  switch (offset) {
    case 0x00:
    case 0x04: {
      std::uint32_t& cr = offset == 0 ? crl_ : crh_;
      // Bit 16 is the lock key; without it the pin bits of LCKR lock nothing.
      const std::uint32_t locked = lckr_ & 0x10000u ? lckr_ : 0;
      std::uint32_t next = merge(cr, value, mask);
      for (unsigned i = 0; i < 8; ++i) {
        const unsigned pin = offset == 0 ? i : i + 8;
        if (((next >> (4 * i)) & 0xF) == 0xC) {
          // Input with CNF=11 is reserved.
          unsupported(std::string("the reserved input configuration on P") + port_ + std::to_string(pin));
        }
        // A locked pin keeps its old mode nibble while its neighbours in the same write change.
        // For pin 10, i is 2 and the nibble is bits 8 to 11 of CRH.
        if ((locked >> pin) & 1u) next = (next & ~(0xFu << (4 * i))) | (cr & (0xFu << (4 * i)));
      }
      cr = next;
      changed();
      break;
    }
    case 0x0C:
      odr_ = static_cast<std::uint16_t>(merge(odr_, value, mask));
      changed();
      break;
    case 0x10: {
      const std::uint16_t set = static_cast<std::uint16_t>(value & 0xFFFF);
      const std::uint16_t reset = static_cast<std::uint16_t>(value >> 16);
      // Clearing before setting lets set win when both halves name a pin: 0x00010001 leaves pin 0
      // high.
      odr_ = static_cast<std::uint16_t>((odr_ & ~reset) | set);
      changed();
      break;
    }
    case 0x14:
      odr_ = static_cast<std::uint16_t>(odr_ & ~(value & 0xFFFF));
      changed();
      break;
    case 0x18:
      // The lock sequence (1, 0, 1 with LCKK, then two reads) is simplified: a write with LCKK locks.
      if (value & 0x10000u) lckr_ = value & 0x1FFFFu;
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

Afio::Afio(const ModelContext& context, const Placement& place, Signal routes_changed)
    : Peripheral(context, place), routes_changed_(std::move(routes_changed)) {}

std::uint32_t Afio::read(std::uint32_t offset) {
  switch (offset) {
    case 0x00:
      return evcr_;
    case 0x04:
      return mapr_ & 0x00FFFFFFu;  // SWJ_CFG reads as 0
    case 0x08:
    case 0x0C:
    case 0x10:
    case 0x14:
      // Offsets 0x08 to 0x14 map to indices 0 to 3; 0x10, for example, gives 2.
      return exticr_[(offset - 8) / 4];
    case 0x1C:
      return 0;
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Afio::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  switch (offset) {
    case 0x00:
      evcr_ = merge(evcr_, value, mask) & 0xFF;
      if (evcr_ & 0x80) unsupported("the Cortex event output (AFIO_EVCR.EVOE)");
      break;
    case 0x04: {
      const std::uint32_t next = merge(mapr_, value, mask) & 0x071FFFFFu;
      if (((next >> 13) & 3) == 1) unsupported("AFIO_MAPR CAN_REMAP = 01 (reserved)");
      mapr_ = next;
      // Signalled after mapr_ is stored, so that listeners asking for the remaps see the new ones.
      routes_changed_();
      break;
    }
    case 0x08:
    case 0x0C:
    case 0x10:
    case 0x14:
      exticr_[(offset - 8) / 4] = merge(exticr_[(offset - 8) / 4], value, mask) & 0xFFFF;
      break;
    case 0x1C:
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
