// kelvara-plot: draws a trace CSV (the board's --trace output) or a recorder
// CSV (kelvara-console's capture of a step response) into a PNG with gnuplot.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "csv_columns.hpp"
#include "gnuplot_script.hpp"

namespace {

int usage(int status) {
  (status ? std::cerr : std::cout)
      << "usage: kelvara-plot CSV [-o PNG] [--title TEXT] [--first PANEL] [--print-script]\n"
         "  Draws every column over the first (time) in panels by quantity.\n"
         "  -o, --output PNG  where the picture goes (default: next to the CSV)\n"
         "  --title TEXT      the picture's title (default: the CSV's name)\n"
         "  --first PANEL     that panel on top (\"speed\", \"battery current\")\n"
         "  --print-script    show the gnuplot program instead of running it\n"
         "  --version         the program's version\n"
         "  -h, --help        this text\n";
  return status;
}

std::string default_png(const std::string& csv) {
  const size_t dot = csv.rfind('.');
  const size_t slash = csv.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return csv.substr(0, dot) + ".png";
  return csv + ".png";
}

}  // namespace

int main(int argc, char** argv) {
  std::string csv, png, title, first;
  bool print_script = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-o" || arg == "--output") && i + 1 < argc) png = argv[++i];
    else if (arg == "--title" && i + 1 < argc) title = argv[++i];
    else if (arg == "--first" && i + 1 < argc) first = argv[++i];
    else if (arg == "--print-script") print_script = true;
    else if (arg == "-h" || arg == "--help") return usage(0);
    else if (arg == "--version") {
      std::cout << "kelvara-plot " << KELVARA_VERSION << "\n";
      return 0;
    } else if (csv.empty() && arg[0] != '-') csv = arg;
    else return usage(2);
  }
  if (csv.empty()) return usage(2);
  if (png.empty()) png = default_png(csv);
  if (title.empty()) title = csv.substr(csv.rfind('/') == std::string::npos ? 0 : csv.rfind('/') + 1);

  std::ifstream in(csv);
  std::string header;
  // Comment lines (a recording's warning) come before the header.
  bool read = false;
  while (in && (read = static_cast<bool>(std::getline(in, header))) && !header.empty() && header[0] == '#')
    read = false;
  if (!in || !read) {
    std::cerr << "kelvara-plot: cannot read " << csv << "\n";
    return 1;
  }
  // The first data row tells text columns (the status CSV's wall clock) from numbers.
  std::string first_row;
  while (std::getline(in, first_row) && !first_row.empty() && first_row[0] == '#') {
  }
  auto layout =
      kelvara::plot::layout_for(kelvara::plot::split_csv_header(header), kelvara::plot::numeric_fields(first_row));
  if (!first.empty() && !kelvara::plot::put_first(layout, first)) {
    std::cerr << "kelvara-plot: " << csv << " has no panel \"" << first << "\"\n";
    return 1;
  }
  if (layout.panels.empty()) {
    std::cerr << "kelvara-plot: " << csv << " needs a time column and at least one more\n";
    return 1;
  }
  const std::string script = kelvara::plot::gnuplot_script(layout, csv, png, title);
  if (print_script) {
    std::cout << script;
    return 0;
  }
  // gnuplot writes a picture it cannot put into its file to its standard
  // output: the file must be writable first, and gnuplot's output never
  // reaches the terminal.
  {
    std::ofstream probe(png, std::ios::binary | std::ios::app);
    if (!probe) {
      std::cerr << "kelvara-plot: cannot write " << png << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  // gnuplot's warnings (a constant column's empty range) are shown only when
  // it fails.
  char messages[] = "/tmp/kelvara-plot-XXXXXX";
  const int messages_fd = ::mkstemp(messages);
  if (messages_fd < 0) {
    std::cerr << "kelvara-plot: cannot create a temporary file\n";
    return 1;
  }
  ::close(messages_fd);
  FILE* gnuplot = popen(("gnuplot >/dev/null 2>" + std::string(messages)).c_str(), "w");
  if (!gnuplot) {
    std::cerr << "kelvara-plot: cannot start gnuplot\n";
    return 1;
  }
  std::fwrite(script.data(), 1, script.size(), gnuplot);
  const int status = pclose(gnuplot);
  std::ifstream log(messages);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::remove(messages);
  if (status != 0) {
    std::cerr << text << "kelvara-plot: gnuplot failed\n";
    return 1;
  }
  std::cout << png << "\n";
  return 0;
}
