// Writes the gnuplot program that draws a CSV's panels into a PNG.
#pragma once

#include <string>

#include "csv_columns.hpp"

namespace kelvara::plot {

std::string gnuplot_script(const PlotLayout& layout, const std::string& csv_path, const std::string& png_path,
                           const std::string& title);

}  // namespace kelvara::plot
