/*
 * Turns the controller's byte stream into typed events, one line at a time. feed collects bytes
 * until a newline, finish_line passes the line to classify_line, and the outcome updates
 * in_table_, which in turn decides whether the next line may be a table row. Recognition rests on
 * the controller's exact wording, so a changed message there needs the same change here. A reader
 * must see the bytes in the order received, because the partial line and the table state carry
 * over between calls.
 */
#include "console_events.hpp"

#include <array>
#include <cstdlib>

namespace kelvara::console {

namespace {

// Removes spaces and carriage returns only; tabs stay. The result points into the caller's text,
// which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// substr cuts to the available length, so a line shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Reads a signed decimal number after optional spaces; the rest must be
// `suffix` exactly.
std::optional<int64_t> number_then(std::string_view s, std::string_view suffix) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  size_t end = 0;
  if (end < s.size() && s[end] == '-') ++end;
  const size_t digits = end;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  // At least one digit is required, so a lone '-' fails. Ten digits at most keep the value well
  // inside int64_t, so strtoll cannot overflow.
  if (end == digits || end - digits > 10) return std::nullopt;
  if (s.substr(end) != suffix) return std::nullopt;
  // The copy supplies the terminating zero that strtoll needs and a string_view does not
  // guarantee.
  return std::strtoll(std::string(s.substr(0, end)).c_str(), nullptr, 10);
}

// The suffix must directly follow the last digit: with "mA", "5098mA" matches and "5098 mA" does
// not.
struct ConfirmationText {
  uint8_t command;
  std::string_view prefix;
  std::string_view suffix;
};

// The confirmations of the manual-mode commands and of command 9, by prefix;
// the number follows the prefix and the suffix ends the line.
constexpr std::array<ConfirmationText, 14> kConfirmations{{
    {0, "Zadany proud kotvy nastaven na", "mA"},
    {1, "Maximalni budici proud nastaven na", "mA"},
    {2, "Minimalni budici proud nastaven na", "mA"},
    {3, "Kp regulatoru zadane hodnoty buzeni nastavena na", ""},
    {4, "Ki regulatoru zadane hodnoty buzeni nastavena na", "%"},
    {5, "Kp regulatoru proudu buzeni nastavena na", "%"},
    {6, "Ki regulatoru proudu buzeni nastavena na", "*0,1%"},
    {7, "Kp regulatoru proudu kotvy nastavena na", "%"},
    {8, "Ki regulatoru proudu kotvy nastavena na", "*0,1%"},
    {9, "Zmena nastaveni vysilani na", ""},
    {10, "Reverzace =", ""},
    {11, "Zahajen zaznam proudu buzeni pri stride", "%"},
    {12, "Zahajen zaznam proudu kotvy pri stride", "%"},
    {13, "Zahajen zaznam proudu kotvy pri pribuzeni motoru o", "%"},
}};

// For "    0 -1234" trimming leaves "0 -1234"; the digits up to the space are index 0 and the rest
// gives -1234. A line with other text after the second number is not a row.
std::optional<ConsoleEvent> table_row(std::string_view line) {
  // "%5u %5d": an unsigned index, a space, a signed value; both right-aligned
  // and possibly wider than five characters.
  std::string_view s = trim(line);
  size_t split = 0;
  while (split < s.size() && s[split] >= '0' && s[split] <= '9') ++split;
  if (split == 0 || split > 10 || split >= s.size() || s[split] != ' ') return std::nullopt;
  const auto value = number_then(s.substr(split), "");
  if (!value) return std::nullopt;
  ConsoleEvent e;
  e.kind = ConsoleEvent::Kind::TableRow;
  e.index = static_cast<uint32_t>(std::strtoul(std::string(s.substr(0, split)).c_str(), nullptr, 10));
  e.value = *value;
  return e;
}

}  // namespace

// Fixed texts are compared first, then the confirmations, then the status line. The event keeps
// the line as passed in, while matching uses the trimmed view.
ConsoleEvent classify_line(std::string_view raw, bool in_table) {
  ConsoleEvent e;
  e.line = std::string(raw);
  const std::string_view line = trim(raw);
  using K = ConsoleEvent::Kind;

  // Two bare numbers mean a row only after a table header, so this test depends on the caller's
  // state.
  if (in_table) {
    if (auto row = table_row(line)) {
      // table_row builds a fresh event without the text, so the line is copied over.
      row->line = e.line;
      return *row;
    }
  }
  if (line == "Data mam, zadej prikaz") {
    e.kind = K::DataAccepted;
    return e;
  }
  if (line == "Manualni rezim povolen Gryfiku!!") {
    e.kind = K::CodeAccepted;
    return e;
  }
  if (line == "Zadej kod pro vstup do manualniho rezimu") {
    e.kind = K::Refused;
    return e;
  }
  if (line == "Draku, neznamy prikaz! Zadej jeden z nasledujicich:") {
    e.kind = K::HelpStart;
    return e;
  }
  if (line == "13 - Uroven pribuzeni zaznamu %") {
    e.kind = K::HelpEnd;
    return e;
  }
  if (line == "Cekam na odbuzeni" || line == "Zaznamenavam data") {
    e.kind = K::RecorderProgress;
    return e;
  }
  if (line == "Neplatna data, motor nebyl odbuzen na minimum regulatoru") {
    e.kind = K::RecorderWarning;
    return e;
  }
  if (line == "Nastaveni odmitnuto, Kp i Ki regulatoru proudu by byly 0") {
    e.kind = K::SettingRefused;
    return e;
  }
  if (line == "Zaznam odmitnut, motor nestoji") {
    e.kind = K::RecorderRefused;
    return e;
  }
  if (line == "Ochrana uvolnena, paka 1 s v P") {
    e.kind = K::TripReleased;
    return e;
  }
  if (starts_with(line, "Draku, shodila nas ochrana ")) {
    e.kind = K::Tripped;
    // The number is read from behind the prefix; strtol yields 0 if no digits follow.
    e.value = std::strtol(std::string(line.substr(std::string_view("Draku, shodila nas ochrana ").size())).c_str(),
                          nullptr, 10);
    return e;
  }
  if (starts_with(line, "DRAGONS EAT SKUNK CABBAGES")) {
    e.kind = K::Banner;
    return e;
  }
  if (starts_with(line, "Draku, shodili jsme menic break vstupem!")) {
    e.kind = K::BreakTripped;
    return e;
  }
  if (line == "Cas [ms]   Proud buzeni [mA]") {
    e.kind = K::TableHeader;
    e.recording = RecordingKind::Field;
    return e;
  }
  // This header and the weakening one below differ only in the time unit, us against ms, so the
  // whole line has to be compared.
  if (line == "Cas [us]   Proud kotvy [mA]") {
    e.kind = K::TableHeader;
    e.recording = RecordingKind::Armature;
    return e;
  }
  if (line == "Cas [ms]   Proud kotvy [mA]") {
    e.kind = K::TableHeader;
    e.recording = RecordingKind::Weakening;
    return e;
  }
  for (const auto& c : kConfirmations) {
    if (!starts_with(line, c.prefix)) continue;
    const auto value = number_then(line.substr(c.prefix.size()), c.suffix);
    // A matching prefix with a damaged number or suffix is not a confirmation; the line goes on to
    // the later tests.
    if (!value) continue;
    e.kind = K::Confirmation;
    e.command = c.command;
    e.value = *value;
    // The start messages of the three recordings also say which table will follow.
    if (c.command == 11) e.recording = RecordingKind::Field;
    if (c.command == 12) e.recording = RecordingKind::Armature;
    if (c.command == 13) e.recording = RecordingKind::Weakening;
    return e;
  }
  if (auto status = parse_status_line(line)) {
    e.kind = K::Status;
    e.status = status;
    return e;
  }
  return e;
}

// Bytes may be cut anywhere: "Zaznamena" yields no event, and a later "vam data\r\n" completes the
// line and yields one. Text without a newline waits in partial_.
std::vector<ConsoleEvent> ConsoleEventReader::feed(std::string_view bytes) {
  std::vector<ConsoleEvent> events;
  for (char c : bytes) {
    if (c == '\n') {
      finish_line(events);
    } else {
      partial_.push_back(c);
    }
  }
  return events;
}

void ConsoleEventReader::finish_line(std::vector<ConsoleEvent>& events) {
  std::string line;
  // The swap takes the finished line and leaves partial_ empty for the next one.
  line.swap(partial_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ConsoleEvent e = classify_line(line, in_table_);
  // Set after classification, so rows are accepted from the line following the header.
  if (e.kind == ConsoleEvent::Kind::TableHeader) in_table_ = true;
  // The last row is known by its index, as no closing line is awaited. It is delivered first, then
  // a TableEnd event that has no text of its own.
  if (e.kind == ConsoleEvent::Kind::TableRow && e.index + 1 >= kTableRows) {
    events.push_back(e);
    in_table_ = false;
    ConsoleEvent end;
    end.kind = ConsoleEvent::Kind::TableEnd;
    events.push_back(end);
    return;
  }
  // A table is left only when the controller clearly does something else (a
  // reset banner, a reply, a status line): a row broken by a break message
  // printed from the interrupt is just an unknown line inside the table.
  if (in_table_ && e.kind != ConsoleEvent::Kind::TableRow && e.kind != ConsoleEvent::Kind::TableHeader &&
      e.kind != ConsoleEvent::Kind::Text && e.kind != ConsoleEvent::Kind::BreakTripped) {
    // No TableEnd is issued on this path, so a table cut short is followed directly by the event
    // that interrupted it.
    in_table_ = false;
  }
  events.push_back(std::move(e));
}

}  // namespace kelvara::console
