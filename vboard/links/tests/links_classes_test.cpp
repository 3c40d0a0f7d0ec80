/*
 * Drives the recording, replay, pacing and console links against something outside themselves.
 * Python readers take in the log and the dump, a clock moved by hand replaces the wall clock, and
 * a real terminal and Unix socket carry the console bytes. The writers are destroyed before
 * another process opens their files, and what that process prints comes back through run together
 * with its exit status. The replay tests feed candump text straight to the parser or through a
 * temporary file. The console tests play the peer in the same thread, so they sleep briefly before
 * looking for bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "candump_log.hpp"
#include "console_pty.hpp"
#include "console_socket.hpp"
#include "vcd_writer.hpp"
#include "wall_clock_pacer.hpp"
#include "candump_replay.hpp"

using namespace vb::links;
using vb::CanFrame;

namespace {

// The process id keeps two test runs at the same time from sharing a file. Within one run only the
// name tells files apart, so a test that reuses a name overwrites the earlier file.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "kelvara-links-" + std::to_string(::getpid()) + "-" + name;
}

// Returns what the command printed with "exit N" appended, so one comparison covers both text and
// status. If popen fails the status is -1, which WEXITSTATUS turns into "exit 255".
std::string run(const std::string& command) {
  std::string output;
  // The redirection puts a Python traceback into the compared text. Standing at the end, it
  // applies to the last command of a "cd ... && ..." chain.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char line[512];
  while (p && std::fgets(line, sizeof(line), p)) output += line;
  const int status = p ? pclose(p) : -1;
  return output + "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

TEST(CandumpLog, LinesInCandumpFormatReadByPythonCan) {
  CanFrame four;
  four.id = 4;
  four.dlc = 4;
  four.data[0] = 0xA0;
  four.data[1] = 0x86;
  four.data[2] = 0x01;
  four.data[3] = 0x00;
  CanFrame five;
  five.id = 5;
  five.dlc = 2;
  five.data[0] = 0x18;
  five.data[1] = 0xFC;
  CanFrame remote;
  remote.id = 0x123;
  remote.rtr = true;
  remote.dlc = 2;
  CanFrame extended;
  extended.id = 0x1ABCDE;
  extended.ide = true;
  // Standard identifiers are padded to three hex digits and extended ones to eight, which is how a
  // reader tells the formats apart: 0x1ABCDE becomes 001ABCDE. A remote frame carries no data, so
  // its length follows the R.
  EXPECT_EQ(candump_line(four, 1.25, "can0"), "(1.250000) can0 004#A0860100\n");
  // Half a microsecond past 12 s is rounded up to .000001, not cut off.
  EXPECT_EQ(candump_line(five, 12.0000005, "can0"), "(12.000001) can0 005#18FC\n");
  EXPECT_EQ(candump_line(remote, 0, "vcan0"), "(0.000000) vcan0 123#R2\n");
  EXPECT_EQ(candump_line(extended, 3, "can0"), "(3.000000) can0 001ABCDE#\n");

  const std::string path = temp_path("log.log");
  {
    CandumpLog log;
    std::string error;
    ASSERT_TRUE(log.open(path, error)) << error;
    log.write(four, 0.05);
    log.write(five, 0.1);
    log.write(extended, 0.15);
  }
  // python-can prints the time in its shortest form, so 0.050000 comes back as 0.05. The extended
  // frame has no data, which leaves a blank before its line break.
  const std::string output =
      run("/usr/bin/python3 -c \"import can,sys\n"
          "for m in can.LogReader(sys.argv[1]): print(m.timestamp, hex(m.arbitration_id), m.is_extended_id, "
          "m.data.hex())\" " +
          path);
  EXPECT_EQ(output, "0.05 0x4 False a0860100\n0.1 0x5 False 18fc\n0.15 0x1abcde True \nexit 0");
  std::remove(path.c_str());
}

TEST(VcdWriter, DumpIsReadBackByAnIndependentReader) {
  const std::string path = temp_path("dump.vcd");
  {
    VcdWriter vcd;
    std::string error;
    ASSERT_TRUE(vcd.open(path, error)) << error;
    const int pa10 = vcd.add_wire("PA10");
    const int brk = vcd.add_wire("PB12_break");
    const int current = vcd.add_real("armature_current_mA");
    const int state = vcd.add_integer("stav", 8, false);
    // The initial values go by the order of the add calls: both wires start at 0, the current and
    // the state start undefined.
    vcd.begin({0, 0, VcdWriter::kUndefined, VcdWriter::kUndefined});  // before the start-up code
    vcd.change(state, VcdWriter::kUndefined, 1000);                   // no change
    vcd.change(state, 2, 3200);
    // Reported out of order and with repeats, as several sources do.
    for (int i = 1; i <= 10; ++i) vcd.change(pa10, i % 2, vb::Cycle(i) * 3200);
    vcd.change(pa10, 0, 10 * 3200);  // no change
    // Cycle 1600 is reported after 32000, so the writer has to put changes in time order itself.
    vcd.change(brk, 1, 1600);
    vcd.change(current, -1234.5, 3200);
    // The calls after this one keep to cycles past 5000, since what lies before a flush may
    // already be in the file.
    vcd.flush_until(5000);
    vcd.change(current, -1234.5, 6400);  // no change
    vcd.close(40000);
  }
  // The prefix is 15 characters long; an error from the reader would stand in its place and show
  // up in the comparison.
  EXPECT_EQ(run("cd " KELVARA_LINKS_TEST_DIR " && /usr/bin/python3 vcd_writer_test.py " + path).substr(0, 15),
            "vcd read back: ");
  std::remove(path.c_str());
}

// A wall clock the test moves: sleeping advances it, and what the pacer says is kept.
struct FakeWallClock {
  double wall = 0.0;
  double slept = 0.0;
  std::vector<std::string> said;
  // The callbacks hold this, so the clock must outlive its pacers and stay at its address. Pacers
  // made from one clock share its time and its messages.
  WallClockPacer pacer() {
    return WallClockPacer([this] { return wall; },
                          [this](double s) {
                            // slept adds up the pacer's own sleeps, while wall also moves when a
                            // test adds to it, so the two can be checked apart.
                            slept += s;
                            wall += s;
                          },
                          [this](const std::string& m) { said.push_back(m); });
  }
};

TEST(WallClockPacer, NeverAheadOfTheWallClockAndSaysWhenBehind) {
  FakeWallClock clock;
  clock.wall = 100.0;
  WallClockPacer pacer = clock.pacer();
  pacer.step(0.0, false);
  EXPECT_FALSE(pacer.pacing());
  // Board time 5.0 is tied to wall time 100, so 5.5 is due at 100.5 and 5.6 at 100.6.
  pacer.step(5.0, true);  // attaches: counts from here
  EXPECT_TRUE(pacer.pacing());
  pacer.step(5.5, true);  // half a second ahead: sleeps it off
  EXPECT_DOUBLE_EQ(clock.slept, 0.5);
  clock.wall += 0.05;
  pacer.step(5.5, true);  // 50 ms late: within the limit, no report
  EXPECT_EQ(pacer.times_behind(), 0);
  clock.wall += 1.0;
  pacer.step(5.6, true);  // about a second late
  EXPECT_EQ(pacer.times_behind(), 1);
  // The wall clock reads 101.55 when 5.6 was due at 100.6, hence 0.95 s.
  EXPECT_NEAR(pacer.total_behind_s(), 0.95, 1e-9);
  ASSERT_EQ(clock.said.size(), 2u);
  EXPECT_NE(clock.said[1].find("falling behind the wall clock"), std::string::npos) << clock.said[1];
  // With 5.6 now tied to 101.55, 5.7 is due at 101.65 and costs 0.1 s of sleep. By the old count
  // it was due at 100.7, already past, and there would be no sleep.
  pacer.step(5.7, true);  // counts again from the late instant, no catching up
  EXPECT_NEAR(clock.slept, 0.6, 1e-9);
  // No grace was set here, so a single step without a peer ends the pacing.
  pacer.step(6.0, false);
  EXPECT_FALSE(pacer.pacing());
  EXPECT_NE(clock.said.back().find("as fast as possible"), std::string::npos);
}

TEST(WallClockPacer, HoldsForTheGraceAfterAPeerLeavesAndPacesAtItsSpeedWhenAskedTo) {
  FakeWallClock clock;
  WallClockPacer pacer = clock.pacer();
  pacer.set_grace(30.0);
  pacer.step(0.0, true);
  pacer.step(1.0, true);
  EXPECT_DOUBLE_EQ(clock.slept, 1.0);
  pacer.step(2.0, false);  // the peer left: still paced
  EXPECT_TRUE(pacer.pacing());
  EXPECT_DOUBLE_EQ(clock.slept, 2.0);
  EXPECT_NE(clock.said.back().find("pacing holds for 30 s"), std::string::npos) << clock.said.back();
  clock.wall += 28.0;
  pacer.step(30.0, false);  // 29 s after the peer left the grace still holds
  EXPECT_TRUE(pacer.pacing());
  clock.wall += 2.0;
  // The peer was last seen at 1.0, so this step is 30.001 board seconds later, and the wall clock
  // has gone from 1 to 32.
  pacer.step(31.001, false);  // past the grace
  EXPECT_FALSE(pacer.pacing());

  WallClockPacer fast = clock.pacer();
  fast.set_pace(true, 4.0);  // --speed 4 without a peer
  clock.slept = 0;
  fast.step(0.0, false);
  // Two board seconds at four times the speed take 2 / 4 = 0.5 s.
  fast.step(2.0, false);
  EXPECT_TRUE(fast.pacing());
  EXPECT_DOUBLE_EQ(clock.slept, 0.5);
}

// A peer that comes and goes within the grace period (a client run once per
// command): each arrival is said as each departure is.
TEST(WallClockPacer, SaysEveryArrivalAsEveryDeparture) {
  FakeWallClock clock;
  WallClockPacer pacer = clock.pacer();
  pacer.set_grace(30.0);
  for (int visit = 0; visit < 3; ++visit) {
    // Steps fall one second apart, far inside the grace, so pacing never stops between visits. An
    // arrival therefore has to be reported even when pacing is already on.
    pacer.step(visit * 2.0, true);
    pacer.step(visit * 2.0 + 1.0, false);
  }
  const auto count = [&](const char* word) {
    return std::count_if(clock.said.begin(), clock.said.end(),
                         [&](const std::string& m) { return m.find(word) != std::string::npos; });
  };
  EXPECT_EQ(count("attached"), 3);
  EXPECT_EQ(count("left"), 3);
}

TEST(CandumpReplay, ReadsWhatTheLogWritesAndPointsAtTheColumnOfABadLine) {
  CanFrame frame;
  frame.id = 0x12345;
  frame.ide = true;
  frame.dlc = 3;
  frame.data[0] = 0xA0;
  frame.data[2] = 0xFF;
  double seconds = 0;
  CanFrame back;
  std::string why;
  std::size_t column = 0;
  ASSERT_TRUE(parse_candump_line(candump_line(frame, 12.5, "can0"), seconds, back, why, column)) << why;
  EXPECT_DOUBLE_EQ(seconds, 12.5);
  EXPECT_TRUE(back.ide && back.id == 0x12345 && back.dlc == 3 && back.data[0] == 0xA0 && back.data[2] == 0xFF);
  ASSERT_TRUE(parse_candump_line("(1.0) can0 123#R", seconds, back, why, column));
  // back still holds the extended frame parsed before, so !back.ide also shows that the parser
  // resets the format.
  EXPECT_TRUE(back.rtr && back.id == 0x123 && !back.ide);
  // Columns count from 1. A bad frame is reported where its word starts, 12 here, not at the wrong
  // digit; a missing frame is reported one past the end, 11 for a line of ten characters. 800 is
  // refused because three digits mean a standard identifier, which ends at 7FF.
  const std::pair<const char*, std::size_t> bad[] = {
      {"1.0 can0 123#00", 1},   {"(x) can0 123#00", 2},      {"(1.0) can0 12G#00", 12}, {"(1.0) can0 800#00", 12},
      {"(1.0) can0 123#0", 12}, {"(1.0) can0 123##100", 12}, {"(1.0) can0", 11},
  };
  for (const auto& [line, expected] : bad) {
    EXPECT_FALSE(parse_candump_line(line, seconds, back, why, column)) << line;
    EXPECT_EQ(column, expected) << line << ": " << why;
  }
}

// A log written through python-can's socketcand interface marks every frame
// extended: the controller's own frames are still left out by their value.
TEST(CandumpReplay, SkipsTheControllersFramesWhateverTheirFormat) {
  const std::string path = temp_path("python-can.log");
  {
    std::ofstream log(path);
    log << "(1.000) can0 004#A086010000000000\n(1.010) can0 00000004#A086010000000000\n"
           "(1.020) can0 00000007#0500\n(1.030) can0 000#10270000\n(1.040) can0 00000100#01\n";
  }
  // Identifiers are compared by value, so 004 and 00000004 both go. The two frames left keep their
  // own formats, standard 0 and extended 0x100.
  const std::vector<ReplayFrame> frames = read_candump_log(path, {4, 5, 6, 7});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].frame.id == 0 && !frames[0].frame.ide);
  EXPECT_TRUE(frames[1].frame.id == 0x100 && frames[1].frame.ide);
}

// Found by fuzzing: nan and inf times, and a Unix log's frame before its first
// one or far after it, were scheduled outside the board's clock.
TEST(CandumpReplay, RefusesTimesTheBoardCannotSchedule) {
  double seconds = 0;
  CanFrame frame;
  std::string why;
  std::size_t column = 0;
  for (const char* line : {"(nan) can0 123#00", "(inf) can0 123#00", "(-0.5) can0 123#00"}) {
    EXPECT_FALSE(parse_candump_line(line, seconds, frame, why, column)) << line;
    EXPECT_EQ(column, 2u) << line;
  }
  const struct {
    const char* log;
    const char* refusal;
  } logs[] = {
      {"(1700000000.5) can0 201#00\n(1699999990.0) can0 201#01\n", ":2:2: time 1699999990.0 plays at -9 s"},
      {"(1700000000.5) can0 201#00\n (1e300) can0 201#01\n", ":2:3: time 1e300 plays at 1e+300 s"},
      {"(0.5) can0 201#00\n(2000000) can0 201#01\n", ":2:2: time 2000000 plays at 2e+06 s"},
  };
  // The refusal gives line and column, then the time on the board's clock. In the first log the
  // opening frame plays at 1.5 s and the second is 10.5 s earlier, which gives -9. The blank
  // before 1e300 moves its column from 2 to 3.
  for (const auto& c : logs) {
    const std::string path = temp_path("replay.log");
    // The unnamed stream closes at the end of the statement, so the text is in the file before it
    // is read.
    std::ofstream(path) << c.log;
    try {
      read_candump_log(path, {});
      ADD_FAILURE() << c.log;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(path + c.refusal), std::string::npos) << error.what();
    }
  }
  const std::string path = temp_path("replay.log");
  std::ofstream(path) << "(1700000000.5) can0 201#00\n(1700000000.0) can0 201#01\n(1700000010.5) can0 201#02\n";
  const auto frames = read_candump_log(path, {});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_DOUBLE_EQ(frames[1].seconds, 1.0);  // half a second before the first frame: still after reset
  EXPECT_DOUBLE_EQ(frames[2].seconds, 11.5);
}

TEST(ConsolePty, PeerIsSeenWhileItHoldsTheTerminalAndBytesPassUnchanged) {
  ConsolePty pty;
  std::string error;
  ASSERT_TRUE(pty.open(error)) << error;
  EXPECT_EQ(pty.path().rfind("/dev/pts/", 0), 0u);
  EXPECT_FALSE(pty.peer_attached());
  // The read further down expects the second text alone, so this one must not be kept for a later
  // peer.
  pty.write_output("dropped while nobody listens");
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK lets
  // the read return even if nothing has come.
  const int peer = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(pty.peer_attached());
  pty.write_output("\r\nData mam\r\n\xad");
  ::usleep(20000);
  char buffer[64] = {};
  const ssize_t n = ::read(peer, buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "\r\nData mam\r\n\xad");  // raw: no translation
  ASSERT_EQ(::write(peer, "\xad\x0d", 2), 2);
  ::usleep(20000);
  // The carriage return is not turned into a line feed, and the bytes arrive without waiting for
  // the end of a line.
  EXPECT_EQ(pty.read_input(), "\xad\x0d");
  ::close(peer);
  EXPECT_FALSE(pty.peer_attached());
}

TEST(ConsoleSocket, ClientsComeAndGo) {
  ConsoleSocket console;
  std::string error;
  const std::string path = temp_path("console.sock");
  ASSERT_TRUE(console.open(path, error)) << error;
  const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::write(client, "\x14\x09", 2), 2);
  ::usleep(10000);
  // connect succeeds as soon as the socket listens, so this one poll both accepts the client and
  // reads its bytes.
  EXPECT_EQ(console.poll(), "\x14\x09");
  EXPECT_EQ(console.clients(), 1u);
  console.write_output("Zmena nastaveni vysilani na   20");
  char buffer[64] = {};
  // The text is 32 characters long: no line break or terminating zero is added.
  EXPECT_EQ(::read(client, buffer, sizeof(buffer)), 32);
  ::close(client);
  ::usleep(10000);
  // Lets the console meet the end of the stream before its clients are counted.
  console.poll();
  EXPECT_EQ(console.clients(), 0u);
}
