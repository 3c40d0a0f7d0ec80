/*
 * Holds the state that separate link extensions share within the process: the readers of one
 * option and the checks for an attached peer. Both lists live in function-local statics, built on
 * first use, so callers need not care about the order in which global objects are initialised.
 * Extensions add to the lists, and parsing or peer_attached() later walks them.
 */
#include "link_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vb::links {

void say(const std::string& message) { std::fprintf(stderr, "kelvara-vb: %s\n", message.c_str()); }

void fail(const std::string& message) {
  say(message);
  std::exit(2);
}

void mark_console_halt(const std::string& console_path, bool halted, Cycle cycle) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = console_path;
  for (char& c : name) c = c == '/' ? '_' : c;
  // With TMPDIR unset or empty, /dev/pts/3 gives /tmp/kelvara-vb-halted_dev_pts_3.
  const std::string marker = std::string(dir && *dir ? dir : "/tmp") + "/kelvara-vb-halted" + name;
  if (!halted) {
    std::remove(marker.c_str());
    return;
  }
  if (std::FILE* f = std::fopen(marker.c_str(), "w")) {
    std::fprintf(f, "halted by the debugger at %.6f s (kelvara-vb pid %d)\n", seconds_from_cycles(cycle),
                 static_cast<int>(::getpid()));
    std::fclose(f);
  }
}

namespace {

struct CanOption {
  OptionParser* added_to = nullptr;
  std::vector<CanOptionReader> readers;
};

CanOption& can_option() {
  static CanOption option;
  return option;
}

std::vector<std::function<bool()>>& peer_checks() {
  static std::vector<std::function<bool()>> checks;
  return checks;
}

}  // namespace

void read_can_option(OptionParser& options, CanOptionReader reader) {
  CanOption& option = can_option();
  // A different parser means a fresh set of options, so the readers of the earlier one are dropped
  // and the option is added again.
  if (option.added_to != &options) {
    option.added_to = &options;
    option.readers.clear();
    options.add_option("can", "socketcand[:PORT]|IFACE",
                       "the CAN bus as a socketcand server on 127.0.0.1 (default port 29536, 0 picks a free one) "
                       "or on a SocketCAN interface",
                       [](const std::string& value) {
                         // The list is read when the value arrives, so readers added after the
                         // option still see it. One that throws keeps the later ones from running.
                         for (const auto& read : can_option().readers) read(value);
                       });
  }
  option.readers.push_back(std::move(reader));
}

bool names_socketcand(const std::string& can_option) { return can_option.rfind("socketcand", 0) == 0; }

void add_peer_check(std::function<bool()> attached) { peer_checks().push_back(std::move(attached)); }

bool peer_attached() {
  for (const auto& attached : peer_checks())
    if (attached()) return true;
  return false;
}

}  // namespace vb::links
