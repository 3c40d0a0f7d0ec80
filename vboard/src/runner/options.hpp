// The command line's option table, shared by the board and its extensions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "board_options.hpp"

namespace vb {

class CommandLineOptions : public OptionParser {
 public:
  using OptionParser::add;
  // `name` with or without the leading "--".
  void add_option(const std::string& name, const std::string& argument, const std::string& help,
                  Handler handler) override;
  // Applies the options in order; returns the positional arguments. Throws
  // std::runtime_error for unknown options, missing values and values a
  // handler refuses (the message names the option). "-h" is "--help".
  std::vector<std::string> parse(int argc, char** argv) const;
  // One line per option: "  --time SECONDS   simulated seconds to run".
  std::string help() const;

 private:
  struct Option {
    std::string argument;  // "" for a flag
    std::string help;
    Handler handler;
  };
  std::map<std::string, Option> options_;
  std::vector<std::string> order_;
};

}  // namespace vb
