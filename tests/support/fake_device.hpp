// Models device behaviour on the in-memory registers: per-register read and write
// handlers dispatched from the platform's host hooks. One FakeDevice per test; it
// puts every register back to its reset value when created and when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "host_register.h"

class FakeDevice {
 public:
  using ReadHandler = std::function<uint32_t(uint32_t stored)>;
  using WriteHandler = std::function<void(uint32_t value)>;

  FakeDevice() {
    host_device::reset_registers();
    host_device::set_read_hook([this](const volatile void* reg, uint32_t stored) {
      const auto found = reads_.find(reg);
      return found == reads_.end() ? stored : found->second(stored);
    });
    host_device::set_write_hook([this](volatile void* reg, uint32_t value) {
      const auto found = writes_.find(reg);
      if (found != writes_.end()) found->second(value);
    });
  }
  ~FakeDevice() { host_device::reset_registers(); }
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  template <typename T>
  void on_read(const HostRegister<T>& reg, ReadHandler handler) {
    reads_[address_of(reg)] = std::move(handler);
  }
  template <typename T>
  void on_write(const HostRegister<T>& reg, WriteHandler handler) {
    writes_[address_of(reg)] = std::move(handler);
  }

 private:
  // The hooks report the address of the stored cell, which is the register's own.
  template <typename T>
  static const volatile void* address_of(const HostRegister<T>& reg) {
    return static_cast<const volatile void*>(&reg);
  }

  std::map<const volatile void*, ReadHandler> reads_;
  std::map<const volatile void*, WriteHandler> writes_;
};
