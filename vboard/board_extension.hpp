// The registration of what plugs into the board. The plant's and each outside
// link's extension (vboard/plant/, vboard/links/*_extension.cpp) are linked into
// kelvara-vb in the order vboard/CMakeLists.txt lists them, which is the order they
// attach in; the models and links behind them are libraries of their own. Each
// registers itself with a static object:
//     static vb::ExtensionRegistration<MyPlantExtension> registration;
// and gets its command-line options (board_options.hpp), script commands
// (board_script.hpp), the board before the run and the end of the run (board_io.hpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vb {

class BoardIo;
class OptionParser;
class ScriptRunner;

// Plug-in point for vboard/plant and vboard/links.
class Extension {
 public:
  virtual ~Extension() = default;
  virtual const char* name() const = 0;
  // Command-line options of this extension (before parsing).
  virtual void add_options(OptionParser& /*options*/) {}
  // Script commands of this extension (before the script is read).
  virtual void add_script_commands(ScriptRunner& /*script*/) {}
  // The board is loaded and reset; attach listeners, plant, hooks.
  virtual void attach(BoardIo& /*board*/) {}
  // The run has ended; print summaries, close files.
  virtual void finish(BoardIo& /*board*/) {}
};

std::vector<Extension*>& extensions();
template <typename T>
struct ExtensionRegistration {
  T instance;
  ExtensionRegistration() { extensions().push_back(&instance); }
};

// Console back ends for `--console NAME`: stdio and none are the board's own;
// an extension adds others (pty, socket) by name.
using ConsoleBackend = std::function<void(BoardIo& board)>;
void register_console_backend(const std::string& name, ConsoleBackend backend);

}  // namespace vb
