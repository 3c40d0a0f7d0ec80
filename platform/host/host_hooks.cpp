// The global read and write hooks behind every HostRegister access.
#include <utility>

#include "host_register.h"

namespace host_device {
namespace {

ReadHook read_hook;
WriteHook write_hook;

// Set while a hook runs: register accesses made by the hook itself bypass the
// hooks, so a device model can read and update other registers freely.
thread_local bool inside_hook = false;

class HookScope {
 public:
  HookScope() { inside_hook = true; }
  ~HookScope() { inside_hook = false; }
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;
};

}  // namespace

void set_read_hook(ReadHook hook) { read_hook = std::move(hook); }
void set_write_hook(WriteHook hook) { write_hook = std::move(hook); }

void clear_hooks() {
  read_hook = nullptr;
  write_hook = nullptr;
}

namespace detail {

uint32_t on_read(const volatile void* reg, uint32_t stored) {
  if (inside_hook || !read_hook) return stored;
  HookScope scope;
  return read_hook(reg, stored);
}

void on_write(volatile void* reg, uint32_t value) {
  if (inside_hook || !write_hook) return;
  HookScope scope;
  write_hook(reg, value);
}

}  // namespace detail
}  // namespace host_device
