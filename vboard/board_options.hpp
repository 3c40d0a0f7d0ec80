// Command-line options an extension adds (Extension::add_options).
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace vb {

// Command-line options: `--name ARGUMENT` or the flag `--name`. `argument` names
// the value in --help ("SECONDS", "socketcand[:PORT]|IFACE"); "" makes a flag.
// A handler refuses a bad value by throwing std::runtime_error with a message
// that gives the accepted range; the runner names the option.
class OptionParser {
 public:
  using Handler = std::function<void(const std::string& value)>;
  virtual ~OptionParser() = default;
  virtual void add_option(const std::string& name, const std::string& argument, const std::string& help,
                          Handler handler) = 0;
  // The older form: a value shown as VALUE.
  void add(const std::string& name, bool takes_value, const std::string& help, Handler handler) {
    add_option(name, takes_value ? "VALUE" : "", help, std::move(handler));
  }
};

}  // namespace vb
