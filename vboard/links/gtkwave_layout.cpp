#include "gtkwave_layout.hpp"

namespace vb::links {

namespace {

// Trace flags of GTKWave's save files: binary right-justified for a bit, decimal
// signed for an integer, analogue steps for a real; a blank row with a comment
// heads a group, and blank stretch rows give an analogue trace its height.
constexpr const char* kBitFlags = "@28";
constexpr const char* kDecimalFlags = "@424";
constexpr const char* kAnalogueFlags = "@8420";
constexpr const char* kHeadingFlags = "@200";
constexpr const char* kStretchFlags = "@20000";
constexpr int kAnalogueRows = 4;

}  // namespace

std::string gtkw_path_for(const std::string& vcd_path) {
  const auto slash = vcd_path.rfind('/');
  const auto dot = vcd_path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return vcd_path.substr(0, dot) + ".gtkw";
  return vcd_path + ".gtkw";
}

std::string gtkw_save_file(const std::string& vcd_path, const std::vector<GtkwaveTrace>& traces) {
  std::string text = "[*] written by kelvara-vb next to its VCD\n[dumpfile] \"" + vcd_path +
                     "\"\n[size] 1400 900\n[pos] -1 -1\n[sst_width] 240\n[signals_width] 300\n";
  std::string group;
  for (const GtkwaveTrace& trace : traces) {
    if (trace.group != group) {
      group = trace.group;
      text += std::string(kHeadingFlags) + "\n-" + group + "\n";
    }
    switch (trace.show) {
      case GtkwaveTrace::Show::Bit:
        text += std::string(kBitFlags) + "\nkelvara." + trace.name + "\n";
        break;
      case GtkwaveTrace::Show::Decimal:
        text += std::string(kDecimalFlags) + "\nkelvara." + trace.name + "\n";
        break;
      case GtkwaveTrace::Show::Analogue:
        text += std::string(kAnalogueFlags) + "\nkelvara." + trace.name + "\n" + kStretchFlags + "\n";
        for (int i = 0; i < kAnalogueRows; ++i) text += "-\n";
        break;
    }
  }
  return text + "[pattern_trace] 1\n[pattern_trace] 0\n";
}

}  // namespace vb::links
