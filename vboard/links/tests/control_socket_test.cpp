// The control socket's transport and the telemetry's line stream, with real
// Unix sockets: lines split as they come, an overlong line refused whole, a
// client that leaves forgotten; the greeting first, a slow reader losing whole
// lines only.
#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "control_socket.hpp"
#include "line_broadcast.hpp"

namespace {

std::string temporary_path(const char* name) { return ::testing::TempDir() + name + std::to_string(::getpid()); }

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

void write_text(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

std::string read_some(int fd) {
  char buffer[4096];
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(ControlSocket, SplitsLinesRefusesOverlongOnesAndForgetsAClientThatLeaves) {
  vb::links::ControlSocket socket;
  std::string error;
  ASSERT_TRUE(socket.open(temporary_path("control-"), error)) << error;
  const int first = connect_to(socket.path());
  const int second = connect_to(socket.path());
  write_text(first, "pedal 30%\r\nlever");
  write_text(second, "status\n");
  auto lines = socket.poll(100);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "pedal 30%");
  EXPECT_EQ(lines[1].text, "status");
  EXPECT_NE(lines[0].client, lines[1].client);
  socket.reply(lines[1].client, "ok 1.000000");
  EXPECT_EQ(read_some(second), "ok 1.000000\n");

  write_text(first, " D\n" + std::string(vb::links::ControlSocket::kMaxLine + 10, 'x') + "\nstatus\n");
  lines = socket.poll(100);
  ASSERT_EQ(lines.size(), 2u) << "the overlong line is dropped whole";
  EXPECT_EQ(lines[0].text, "lever D");
  EXPECT_EQ(lines[1].text, "status");
  EXPECT_EQ(read_some(first).rfind("error column 4097: a line is at most 4096 bytes", 0), 0u);

  ::close(second);
  socket.poll(0);
  EXPECT_EQ(socket.clients(), 1u);
  socket.reply(lines[1].client, "ok");  // a client id still there
  ::close(first);
}

TEST(LineBroadcast, EveryClientGetsTheGreetingFirstAndASlowOneLosesWholeLines) {
  vb::links::LineBroadcast stream;
  std::string error;
  ASSERT_TRUE(stream.open(temporary_path("telemetry-"), error)) << error;
  stream.set_greeting("time_s,armature_A");
  stream.send("0.0200,1.000");  // nobody listens yet
  const int reader = connect_to(temporary_path("telemetry-"));
  stream.send("0.0400,2.000");
  EXPECT_EQ(read_some(reader), "time_s,armature_A\n0.0400,2.000\n");

  // A client that never reads: the kernel's buffer and the queue fill, then rows go whole.
  const int sleeper = connect_to(temporary_path("telemetry-"));
  const std::string row(1000, '7');
  for (int i = 0; i < 2000; ++i) {
    stream.send(row);
    read_some(reader);
  }
  EXPECT_GT(stream.lines_lost(), 0u);
  std::string seen;
  for (std::string part; !(part = read_some(sleeper)).empty() && seen.size() < (1u << 22);) seen += part;
  ASSERT_FALSE(seen.empty());
  seen.erase(0, seen.find('\n') + 1);  // the greeting
  seen.erase(seen.rfind('\n') + 1);    // the rest of the last row is still queued
  for (size_t at = 0; at < seen.size(); at += row.size() + 1) {
    ASSERT_EQ(seen.compare(at, row.size(), row), 0) << "a row cut at " << at;
    ASSERT_EQ(seen[at + row.size()], '\n');
  }
  ::close(sleeper);
  ::close(reader);
}

}  // namespace
