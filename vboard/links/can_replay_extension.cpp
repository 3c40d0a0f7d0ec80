// Plugs a candump log's replay into the board: `--can-replay FILE` puts the
// other nodes' frames of the log on the bus at their times (the controller's
// own identifiers, `--can-replay-skip`, left out).
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_options.hpp"
#include "can_protocol.hpp"
#include "candump_replay.hpp"
#include "link_support.hpp"

namespace vb::links {

namespace {

class CanReplayExtension final : public Extension {
 public:
  const char* name() const override { return "can-replay"; }

  void add_options(OptionParser& options) override {
    options.add_option("can-replay", "FILE",
                       "play the other nodes' frames of a candump log onto the bus at their times",
                       [this](const std::string& v) { path_ = v; });
    options.add_option(
        "can-replay-skip", "ID[,ID..]",
        "identifiers (hex) of the controller's own frames, left out of the replay (default 4,5,6,7; none: all)",
        [this](const std::string& v) { skip_ = replay_identifiers(v); });
  }

  void attach(BoardIo& board) override {
    if (path_.empty()) return;
    try {
      frames_ = read_candump_log(path_, skip_);
    } catch (const std::exception& error) {
      fail(std::string("--can-replay: ") + error.what());
    }
    say("replaying " + std::to_string(frames_.size()) + " frames of " + path_);
    schedule(board);
  }

 private:
  static std::set<uint32_t> replay_identifiers(const std::string& text) {
    std::set<uint32_t> ids;
    if (text == "none") return ids;
    std::stringstream in(text);
    std::string word;
    while (std::getline(in, word, ',')) {
      char* end = nullptr;
      const unsigned long id = std::strtoul(word.c_str(), &end, 16);
      if (word.empty() || *end != '\0' || id > 0x7FF)
        throw std::runtime_error("'" + word + "' is not a standard identifier in hex (0 to 7FF)");
      ids.insert(static_cast<uint32_t>(id));
    }
    return ids;
  }

  // Each frame goes on the bus at its time; the next one is then scheduled,
  // so only one hook waits at a time.
  void schedule(BoardIo& board) {
    if (next_ >= frames_.size()) return;
    board.at(cycles_from_seconds(frames_[next_].seconds), [this, &board](Cycle) {
      const Cycle now = board.now();
      while (next_ < frames_.size() && cycles_from_seconds(frames_[next_].seconds) <= now)
        board.can_inject(frames_[next_++].frame, {this, 0});
      schedule(board);
    });
  }

  std::string path_;
  std::set<uint32_t> skip_{kelvara::protocol::can::kIdArmatureCurrent, kelvara::protocol::can::kIdFieldCurrent,
                           kelvara::protocol::can::kIdReferenceInForce, kelvara::protocol::can::kIdStates};
  std::vector<ReplayFrame> frames_;
  size_t next_ = 0;
};

ExtensionRegistration<CanReplayExtension> registration;

}  // namespace

}  // namespace vb::links
