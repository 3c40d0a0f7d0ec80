#include "line_input.hpp"

#include <cstdio>
#include <cstdlib>
#include <readline/history.h>
#include <readline/readline.h>

namespace kelvara::console {

namespace {
LineInput* active_input = nullptr;  // readline's callback carries no context
bool in_line_handler = false;       // readline has finished the line and shows none
}

LineInput::LineInput(std::string prompt, LineHandler on_line, EndHandler on_end)
    : prompt_(std::move(prompt)), on_line_(std::move(on_line)), on_end_(std::move(on_end)) {
    active_input = this;
    if (const char* home = std::getenv("HOME")) {
        history_path_ = std::string(home) + "/.kelvara_console_history";
        ::read_history(history_path_.c_str());
    }
    ::rl_callback_handler_install(prompt_.c_str(), &LineInput::on_readline);
}

LineInput::~LineInput() {
    ::rl_callback_handler_remove();
    if (!history_path_.empty()) ::write_history(history_path_.c_str());
    active_input = nullptr;
}

void LineInput::read_input() { ::rl_callback_read_char(); }

void LineInput::on_readline(char* line) {
    LineInput* self = active_input;
    if (!self) {
        std::free(line);
        return;
    }
    if (!line) {
        self->on_end_();
        return;
    }
    std::string text(line);
    std::free(line);
    if (!text.empty()) ::add_history(text.c_str());
    in_line_handler = true;
    self->on_line_(text);
    in_line_handler = false;
}

void LineInput::print_above(const std::string& text) {
    if (in_line_handler) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    const int saved_point = rl_point;
    char* saved_line = ::rl_copy_text(0, rl_end);
    ::rl_save_prompt();
    ::rl_replace_line("", 0);
    ::rl_redisplay();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    ::rl_on_new_line();
    ::rl_restore_prompt();
    ::rl_replace_line(saved_line, 0);
    rl_point = saved_point;
    ::rl_redisplay();
    std::free(saved_line);
}

}  // namespace kelvara::console
