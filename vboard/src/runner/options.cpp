/*
 * Keeps a table of named options with their handlers and runs those handlers as parse() walks the
 * arguments from left to right. Options have to be registered first, because an unregistered name
 * is an error; order_ remembers the registration order for help(), which the sorted map would
 * lose. A handler that ran before a later argument fails has already had its effect.
 */
#include "options.hpp"

#include <stdexcept>

namespace vb {

void CommandLineOptions::add_option(const std::string& name, const std::string& argument, const std::string& help,
                                    Handler handler) {
  const std::string key = name.rfind("--", 0) == 0 ? name.substr(2) : name;
  if (options_.count(key) != 0) throw std::logic_error("option --" + key + " registered twice");
  options_[key] = Option{argument, help, std::move(handler)};
  order_.push_back(key);
}

std::vector<std::string> CommandLineOptions::parse(int argc, char** argv) const {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-h") argument = "--help";
    // A lone "-" passes and becomes positional, but "-5" is refused.
    if (argument.size() > 1 && argument[0] == '-' && argument[1] != '-')
      throw std::runtime_error("unknown option " + argument + " (see --help)");
    if (argument.rfind("--", 0) != 0 || argument == "--") {
      positional.push_back(argument);
      continue;
    }
    std::string key = argument.substr(2);
    std::string value;
    bool has_value = false;
    // The first '=' splits, so --name=a=b gives the value a=b.
    const auto equals = key.find('=');
    if (equals != std::string::npos) {
      value = key.substr(equals + 1);
      key = key.substr(0, equals);
      has_value = true;
    }
    auto it = options_.find(key);
    if (it == options_.end()) throw std::runtime_error("unknown option --" + key + " (see --help)");
    const Option& option = it->second;
    const bool takes_value = !option.argument.empty();
    if (takes_value && !has_value) {
      if (i + 1 >= argc)
        throw std::runtime_error("option --" + key + " needs a value: --" + key + " " + option.argument);
      // The next word is the value whatever it looks like, even when it starts with "--"; ++i
      // keeps it from being parsed again.
      value = argv[++i];
    } else if (!takes_value && has_value) {
      throw std::runtime_error("option --" + key + " takes no value");
    }
    try {
      option.handler(value);
    } catch (const std::exception& error) {
      const std::string message = error.what();
      // Handlers that already name their option keep their message.
      if (message.rfind("--" + key, 0) == 0) throw;
      throw std::runtime_error("--" + key + " " + value + ": " + message);
    }
  }
  return positional;
}

std::string CommandLineOptions::help() const {
  std::string text;
  for (const std::string& key : order_) {
    const Option& option = options_.at(key);
    std::string left = "  --" + key + (option.argument.empty() ? "" : " " + option.argument);
    // Help texts start in one column; an entry of 30 characters or more puts its help on the next
    // line.
    if (left.size() < 30) left.resize(30, ' ');
    else left += "\n" + std::string(30, ' ');
    text += left + " " + option.help + "\n";
  }
  return text;
}

}  // namespace vb
