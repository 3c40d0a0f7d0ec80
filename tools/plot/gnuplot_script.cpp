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

std::string gnuplot_script(const PlotLayout& layout, const std::string& csv_path,
                           const std::string& png_path, const std::string& title) {
    const size_t rows = layout.panels.size();
    std::ostringstream g;
    g << "set terminal pngcairo size 1200," << (rows <= 1 ? 600 : 150 + 260 * rows)
      << " font 'Sans,10' noenhanced\n"
      << "set output " << quoted(png_path) << "\n"
      << "set datafile separator ','\n"
      << "set key outside right top\n"
      << "set lmargin 10\nset rmargin 30\n"  // the same margins keep the time axes aligned
      << "set grid\n"
      << "set multiplot layout " << (rows == 0 ? 1 : rows) << ",1 title " << quoted(title) << "\n";
    for (size_t p = 0; p < rows; ++p) {
        const Panel& panel = layout.panels[p];
        g << "set title " << quoted(panel.title) << "\n"
          << "set ylabel " << quoted(panel.y_label) << "\n"
          << "set xlabel " << quoted(p + 1 == rows ? layout.x_label : "") << "\n"
          // States lie on the edges of their range: keep them off the frame.
          << (panel.steps ? "set offsets 0, 0, 0.5, 0.5\n" : "set offsets 0, 0, 0, 0\n")
          << "plot ";
        for (size_t c = 0; c < panel.columns.size(); ++c) {
            const size_t column = panel.columns[c];
            if (c) g << ", \\\n     ";
            g << quoted(csv_path) << " using 1:" << column << " every ::1 with "
              << (panel.steps ? "steps" : "lines") << " title "
              << quoted(label(layout.names[column - 1]));
        }
        g << "\n";
    }
    g << "unset multiplot\n";
    return g.str();
}

}  // namespace kelvara::plot
