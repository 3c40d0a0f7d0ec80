// Case-insensitive matching of command names, units and column names.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace kelvara {

inline std::string lower_case(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace kelvara
