/*
 * Turns a finished panel layout into the text of a gnuplot program and returns it; no process is
 * started and no file is touched here. The panels are stacked from the top down in one multiplot,
 * each as high as its weight asks, and draw their columns over CSV column 1. gnuplot keeps
 * settings from one plot to the next, so each panel writes its axis settings anew, including those
 * that undo the panel before.
 */
#include "gnuplot_script.hpp"

#include <sstream>

namespace kelvara::plot {

namespace {

// gnuplot strings in single quotes take every character literally except the
// quote itself, which is doubled.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string label(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '_' ? ' ' : c;
  return out;
}

}  // namespace

std::string gnuplot_script(const PlotLayout& layout, const std::string& csv_path, const std::string& png_path,
                           const std::string& title) {
  const size_t rows = layout.panels.size();
  // A state panel is lower than the others, enough for its names; the
  // picture grows with the panels.
  constexpr double kPanelPixels = 260.0;
  constexpr double kTitlePixels = 150.0;
  const auto weight = [](const Panel& panel) { return !panel.steps ? 1.0 : panel.state_names.size() > 4 ? 0.8 : 0.5; };
  double weights = 0;
  for (const Panel& panel : layout.panels) weights += weight(panel);
  // A line panel and a state panel with four names weigh 1.5 together: 150 + 260 * 1.5 = 540
  // pixels.
  const int height = rows <= 1 ? 600 : static_cast<int>(kTitlePixels + kPanelPixels * weights);
  std::ostringstream g;
  g << "set terminal pngcairo size 1200," << height << " font 'Sans,10' noenhanced\n"
    << "set output " << quoted(png_path) << "\n"
    << "set datafile separator ','\n"
    << "set key outside right top\n"
    << "set lmargin 26\nset rmargin 32\n"  // the same margins keep the time axes aligned
    << "set grid\n";
  if (rows <= 1) {
    g << "set multiplot layout 1,1 title " << quoted(title) << "\n";
  } else {
    g << "set multiplot title " << quoted(title) << "\n";
  }
  double top = 1.0 - (rows <= 1 ? 0.0 : 60.0 / height);  // room for the title
  // 20 pixels stay free at the bottom. At a height of 540, top starts at 0.889 and usable is
  // 0.852; weights 1 and 0.5 get shares of 0.568 and 0.284, which leaves the last origin at 0.037.
  const double usable = top - (rows <= 1 ? 0.0 : 20.0 / height);
  for (size_t p = 0; p < rows; ++p) {
    const Panel& panel = layout.panels[p];
    if (rows > 1) {
      const double share = usable * weight(panel) / weights;
      // An origin is the panel's lower left corner, so its share comes off before the origin is
      // written.
      top -= share;
      g << "set origin 0," << top << "\nset size 1," << share << "\n";
    }
    g << "set title " << quoted(panel.title) << "\n"
      << "set ylabel " << quoted(panel.y_label) << "\n"
      << "set xlabel " << quoted(p + 1 == rows ? layout.x_label : "")
      << "\n"
      // States lie on the edges of their range: keep them off the frame.
      << (panel.steps ? "set offsets 0, 0, 0.5, 0.5\n" : "set offsets 0, 0, 0, 0\n");
    if (!panel.state_names.empty()) {
      g << "set ytics (";
      for (size_t n = 0; n < panel.state_names.size(); ++n)
        g << (n ? ", " : "") << quoted(std::to_string(panel.state_names[n].first) + " " + panel.state_names[n].second)
          << " " << panel.state_names[n].first;
      // This range fits states numbered from 0 without gaps: six names give -0.5 to 5.5.
      g << ")\nset yrange [-0.5:" << panel.state_names.size() - 0.5 << "]\n";
    } else {
      g << "set ytics autofreq\nset autoscale y\n";
    }
    if (!panel.y2_label.empty()) {
      g << "set ytics nomirror\nset y2tics\nset y2label " << quoted(panel.y2_label) << "\n";
    } else {
      g << "unset y2tics\nset ytics mirror\nset y2label ''\n";
    }
    g << "plot ";
    for (size_t c = 0; c < panel.columns.size(); ++c) {
      const size_t column = panel.columns[c];
      const bool y2 = c < panel.on_y2.size() && panel.on_y2[c];
      if (c) g << ", \\\n     ";
      // Skips the header, which is the first record because gnuplot ignores lines that start with
      // #.
      g << quoted(csv_path) << " using 1:" << column << " every ::1" << (y2 ? " axes x1y2" : "") << " with "
        << (panel.steps ? "steps" : "lines") << " title "
        << quoted(label(layout.names[column - 1]) + (y2 ? " (right)" : ""));
    }
    g << "\n";
  }
  g << "unset multiplot\n";
  return g.str();
}

}  // namespace kelvara::plot
