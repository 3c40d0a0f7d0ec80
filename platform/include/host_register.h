// Register cell type of the peripheral structs.
//
// On the device a register is a plain volatile integer at its bus address. On the
// host (KELVARA_HOST) the peripherals are structs in memory and every register is a
// HostRegister<T>: it stores a volatile T and routes each read and each write through
// two optional global hooks, so that a test can model what the device would do
// (a flag that clears when read, a transmitter that captures each byte written to
// its data register, a ready bit that follows an enable bit).
//
// Hook contract:
// - A write first stores the value, then calls the write hook with the register's
//   address and the value written. The hook may change the stored value afterwards
//   (write-one-to-clear flags, bits that set themselves) through set_raw() or
//   through a plain volatile pointer to the register's address.
// - A read calls the read hook with the register's address and the stored value;
//   the reader sees what the hook returns. The stored value stays as it is unless
//   the hook changes it.
// - Register accesses made from inside a hook bypass the hooks, so a hook may read
//   and write other registers freely.
// A compound assignment (|=, &=, ...) is a read followed by a write, as on the bus.
#pragma once

#include <cstdint>

#ifdef KELVARA_HOST

#include <functional>

namespace host_device {

using ReadHook = std::function<uint32_t(const volatile void* reg, uint32_t stored)>;
using WriteHook = std::function<void(volatile void* reg, uint32_t value)>;

void set_read_hook(ReadHook hook);
void set_write_hook(WriteHook hook);
void clear_hooks();

// Puts every in-memory peripheral back to its reset value (clears the hooks too).
void reset_registers();

namespace detail {
uint32_t on_read(const volatile void* reg, uint32_t stored);
void on_write(volatile void* reg, uint32_t value);
}  // namespace detail

}  // namespace host_device

template <typename T>
class HostRegister {
 public:
  constexpr HostRegister() = default;
  HostRegister(const HostRegister&) = delete;

  operator T() const { return read(); }

  HostRegister& operator=(T value) {
    write(value);
    return *this;
  }
  // Register-to-register copy is a read of one and a write of the other.
  HostRegister& operator=(const HostRegister& other) {
    write(other.read());
    return *this;
  }

  HostRegister& operator|=(T v) { return *this = static_cast<T>(read() | v); }
  HostRegister& operator&=(T v) { return *this = static_cast<T>(read() & v); }
  HostRegister& operator^=(T v) { return *this = static_cast<T>(read() ^ v); }
  HostRegister& operator+=(T v) { return *this = static_cast<T>(read() + v); }
  HostRegister& operator-=(T v) { return *this = static_cast<T>(read() - v); }
  HostRegister& operator<<=(unsigned n) { return *this = static_cast<T>(read() << n); }
  HostRegister& operator>>=(unsigned n) { return *this = static_cast<T>(read() >> n); }
  HostRegister& operator++() { return *this += 1; }
  HostRegister& operator--() { return *this -= 1; }
  T operator++(int) {
    const T old = read();
    write(static_cast<T>(old + 1));
    return old;
  }
  T operator--(int) {
    const T old = read();
    write(static_cast<T>(old - 1));
    return old;
  }

  T read() const {
    return static_cast<T>(host_device::detail::on_read(&value_, static_cast<uint32_t>(value_)));
  }
  void write(T value) {
    value_ = value;
    host_device::detail::on_write(&value_, static_cast<uint32_t>(value));
  }

  // Access to the stored value without the hooks, for device models and checks.
  T raw() const { return value_; }
  void set_raw(T value) { value_ = value; }

 private:
  volatile T value_{};
};

static_assert(sizeof(HostRegister<uint8_t>) == 1, "register cell must have its width");
static_assert(sizeof(HostRegister<uint16_t>) == 2, "register cell must have its width");
static_assert(sizeof(HostRegister<uint32_t>) == 4, "register cell must have its width");

using reg8_t = HostRegister<uint8_t>;
using reg16_t = HostRegister<uint16_t>;
using reg32_t = HostRegister<uint32_t>;

#else

using reg8_t = volatile uint8_t;
using reg16_t = volatile uint16_t;
using reg32_t = volatile uint32_t;

#endif
