// The command line's option table, shared by the board and its extensions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "board_io.hpp"

namespace vb {

class CommandLineOptions : public OptionParser {
 public:
  // `name` with or without the leading "--".
  void add(const std::string& name, bool takes_value, const std::string& help, Handler handler) override;
  // Applies the options in order; returns the positional arguments. Throws
  // std::runtime_error for unknown options and missing values.
  std::vector<std::string> parse(int argc, char** argv) const;
  std::string help() const;

 private:
  struct Option {
    bool takes_value;
    std::string help;
    Handler handler;
  };
  std::map<std::string, Option> options_;
  std::vector<std::string> order_;
};

}  // namespace vb
