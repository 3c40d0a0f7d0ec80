// The controller's console texts are Czech (they are its interface and stay as
// they are); the client shows an English line beside each one it recognises,
// and says where a text does not tell the whole truth (a unit, which value a
// confirmation shows).
#pragma once

#include <string>

#include "console_events.hpp"

namespace kelvara::console {

// The English for one event's line, or "" for a line the client does not know.
// `after_code`: the line directly follows the code message, so a refusal is the
// code pair's own answer. `manual`: the client believes manual mode is in force
// (the unit of the status-line period).
std::string english(const ConsoleEvent& event, bool after_code, bool manual);

}  // namespace kelvara::console
