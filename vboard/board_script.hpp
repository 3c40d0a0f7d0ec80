// Script commands an extension adds (Extension::add_script_commands), and the
// errors with which a command refuses a line.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vb {

class BoardIo;

// Script commands: one line `TIME COMMAND ARGS...`; the handler gets the words
// after the command and the board, at the line's time. A whole script is read
// and checked before the run starts: a command added with a `Check` has its
// arguments checked then (the check throws for a bad line), so that a mistake
// on its last line is found before the first. Errors: throw
// std::runtime_error with a message, or ScriptArgumentError to point at one
// argument; the runner adds file, line and column.
class ScriptArgumentError : public std::runtime_error {
 public:
  ScriptArgumentError(std::size_t argument, const std::string& message)
      : std::runtime_error(message), argument_(argument) {}
  std::size_t argument() const { return argument_; }  // index into the arguments

 private:
  std::size_t argument_;
};

// A line refused at a column (1-based) of its own text.
class ScriptLineError : public std::runtime_error {
 public:
  ScriptLineError(std::size_t column, const std::string& message) : std::runtime_error(message), column_(column) {}
  std::size_t column() const { return column_; }

 private:
  std::size_t column_;
};

class ScriptRunner {
 public:
  using Command = std::function<void(BoardIo& board, const std::vector<std::string>& args)>;
  using Check = std::function<void(const std::vector<std::string>& args)>;
  virtual ~ScriptRunner() = default;
  virtual void add_command(const std::string& name, const std::string& help, Check check, Command command) = 0;
  // One line without its time (`pedal 30%`), checked as a script's line is,
  // for lines that arrive while the run goes on: the function returned runs
  // it on the board's thread. Throws ScriptLineError naming the column.
  virtual std::function<void()> prepare_line(const std::string& line) = 0;
  // A command whose arguments are checked only when it runs.
  void add_command(const std::string& name, const std::string& help, Command command) {
    add_command(name, help, Check{}, std::move(command));
  }
};

// Runs `parse` for argument `index`; a std::runtime_error it throws becomes a
// ScriptArgumentError pointing at that argument.
template <typename Parse>
auto script_argument(std::size_t index, Parse&& parse) -> decltype(parse()) {
  try {
    return parse();
  } catch (const ScriptArgumentError&) {
    throw;
  } catch (const std::runtime_error& error) {
    throw ScriptArgumentError(index, error.what());
  }
}

}  // namespace vb
