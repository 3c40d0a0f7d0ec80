// kelvara-console: the service console of the traction drive controller by
// name instead of by byte pairs.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "client.hpp"

namespace {

int usage(int status) {
    (status ? std::cerr : std::cout)
        << "usage: kelvara-console DEVICE|SOCKET [options]\n"
           "  DEVICE  a serial device (USB serial adapter, the virtual board's /dev/pts/N),\n"
           "          set to 115200 8N1 raw; SOCKET  the virtual board's console socket\n"
           "options:\n"
           "  --script FILE      run the commands of FILE, one a line ('#' comments)\n"
           "  --exec COMMAND     run one command (repeatable; after --script)\n"
           "  --interactive      read commands from the terminal after the script\n"
           "  --raw              print every controller line verbatim\n"
           "  --csv-dir DIR      where recorder tables go without a file name (default .)\n"
           "  --status-csv FILE  write every status line's fields to FILE\n"
           "  --timeout SECONDS  wait for a reply this long (default 3)\n"
           "  --keep-going       a failed command does not stop a script\n"
           "  --linger SECONDS   keep printing this long after the last command (default 0.3)\n"
           "Without --script or --exec the client is interactive on a terminal and reads\n"
           "commands from standard input otherwise. Type help for the command list.\n";
    return status;
}

bool read_script(const std::string& path, std::vector<std::string>& commands) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        commands.push_back(line.substr(first));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kelvara::console::ClientOptions options;
    std::vector<std::string> exec;
    bool scripted = false;
    bool interactive = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "-h" || arg == "--help") return usage(0);
        if (arg == "--script" && has_value) {
            const std::string path = argv[++i];
            if (!read_script(path, options.commands)) {
                std::cerr << "kelvara-console: cannot read " << path << "\n";
                return 2;
            }
            scripted = true;
        } else if (arg == "--exec" && has_value) {
            exec.push_back(argv[++i]);
            scripted = true;
        } else if (arg == "--interactive") {
            interactive = true;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--csv-dir" && has_value) {
            options.csv_dir = argv[++i];
        } else if (arg == "--status-csv" && has_value) {
            options.status_csv = argv[++i];
        } else if (arg == "--timeout" && has_value) {
            options.timeouts.reply_s = std::atof(argv[++i]);
        } else if (arg == "--keep-going") {
            options.keep_going = true;
        } else if (arg == "--linger" && has_value) {
            options.linger_s = std::atof(argv[++i]);
        } else if (options.target.empty() && arg[0] != '-') {
            options.target = arg;
        } else {
            std::cerr << "kelvara-console: unexpected argument '" << arg << "'\n";
            return usage(2);
        }
    }
    if (options.target.empty()) return usage(2);
    options.commands.insert(options.commands.end(), exec.begin(), exec.end());
    if (!scripted) {
        if (::isatty(STDIN_FILENO)) {
            interactive = true;
        } else {
            std::string line;
            while (std::getline(std::cin, line)) options.commands.push_back(line);
        }
    }
    options.interactive = interactive;
    return kelvara::console::run_client(options);
}
