/*
 * Checks the socketcand server at two levels: the text of single commands and frames, then whole
 * conversations over loopback TCP. The server does its work inside poll, so a test has to keep
 * calling it while a client waits for an answer. One conversation runs python-can in a child
 * process watched by a second thread; the other plays the client by hand in the test's own thread
 * with receives that do not block. Both listen on port 0 and ask the server which port it got.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "socketcand_server.hpp"

using vb::CanFrame;
using vb::links::SocketcandServer;

namespace {

// The length is taken from the list, which must fit into f.data because the copy has no bound of
// its own; the longest list used here has four bytes.
CanFrame frame(uint32_t id, std::initializer_list<uint8_t> bytes, bool ide = false) {
  CanFrame f;
  f.id = id;
  f.ide = ide;
  f.dlc = static_cast<uint8_t>(bytes.size());
  size_t i = 0;
  for (uint8_t b : bytes) f.data[i++] = b;
  return f;
}

}  // namespace

TEST(SocketcandServer, SendCommandsAsPythonCanWritesThem) {
  CanFrame f;
  // Bytes may have one digit, and the blank left before the closing bracket is accepted.
  ASSERT_TRUE(SocketcandServer::parse_send("send 0 4 a0 86 1 0 ", f));
  EXPECT_FALSE(f.ide);
  EXPECT_EQ(f.id, 0u);
  EXPECT_EQ(f.dlc, 4);
  EXPECT_EQ(f.data[0], 0xA0);
  EXPECT_EQ(f.data[2], 0x01);
  ASSERT_TRUE(SocketcandServer::parse_send("send 004 0 ", f));
  EXPECT_EQ(f.dlc, 0);
  ASSERT_TRUE(SocketcandServer::parse_send("send 12345 2 1 2 ", f));
  // 0x12345 does not fit into the 11 bits of a standard identifier.
  EXPECT_TRUE(f.ide);
  ASSERT_TRUE(SocketcandServer::parse_send("send 00000003 1 7 ", f));
  EXPECT_TRUE(f.ide);  // eight digits: an extended identifier
  EXPECT_EQ(f.id, 3u);
  EXPECT_FALSE(SocketcandServer::parse_send("send 0 4 a0 86 1", f));  // a byte short
  // The count matches the bytes given, but a classic CAN frame holds at most eight.
  EXPECT_FALSE(SocketcandServer::parse_send("send 0 9 1 2 3 4 5 6 7 8 9", f));
  // 100 is read as hex, 0x100, one more than a byte can hold.
  EXPECT_FALSE(SocketcandServer::parse_send("send 0 1 100", f));
  EXPECT_FALSE(SocketcandServer::parse_send("send zz 1 1", f));
  EXPECT_FALSE(SocketcandServer::parse_send("send 0 1 1 2", f));  // a byte too many
}

TEST(SocketcandServer, FrameTextKeepsAnEmptyDataField) {
  EXPECT_EQ(SocketcandServer::frame_text(frame(4, {0xA0, 0x86, 0x01, 0x00}), 1.25), "< frame 004 1.250000 A0860100 >");
  // Two blanks remain around the empty data, so splitting at single blanks still finds a field
  // there.
  EXPECT_EQ(SocketcandServer::frame_text(frame(7, {}), 0.0), "< frame 007 0.000000  >");
  EXPECT_EQ(SocketcandServer::frame_text(frame(0x12345, {1}, true), 2.0), "< frame 00012345 2.000000 01 >");
}

// python-can's own socketcand client against the server: the handshake, frames
// both ways, and a burst of frames that arrive in one receive.
TEST(SocketcandServer, PythonCanClientExchangesFrames) {
  SocketcandServer server;
  std::string error;
  ASSERT_TRUE(server.listen(0, error)) << error;
  constexpr int kBurst = 200;
  // The peer is told to expect 201 frames: the 200 of the burst and the empty one sent before
  // them.
  const std::string command = "/usr/bin/python3 " KELVARA_LINKS_TEST_DIR "/socketcand_peer.py " +
                              std::to_string(server.port()) + " " + std::to_string(kBurst + 1) + " 2>&1";
  std::atomic<bool> finished{false};
  std::string output;
  // The client blocks until the server answers, so it runs beside the polling loop. finished is
  // set after pclose, which keeps the loop serving until the process has ended.
  std::thread peer([&] {
    FILE* p = popen(command.c_str(), "r");
    char line[256];
    while (p && std::fgets(line, sizeof(line), p)) output += line;
    if (p) pclose(p);
    finished = true;
  });

  std::vector<SocketcandServer::Received> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool sent = false;
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    for (auto& r : server.poll()) got.push_back(r);
    // Five frames received mean that the client is in raw mode and will not miss the broadcast.
    if (!sent && got.size() >= 5) {
      // Use EXPECT, not ASSERT, until the join: an ASSERT would return from the test and destroy a
      // running std::thread, which ends the whole program.
      EXPECT_EQ(server.raw_clients(), 1u);
      server.broadcast(frame(7, {}), 0.05);
      for (int i = 0; i < kBurst; ++i) server.broadcast(frame(4, {uint8_t(i), 0x86, 0x01, 0x00}), 0.1 + i * 0.05);
      sent = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // output belongs to the thread until here; after the join it can be read without a lock.
  peer.join();

  ASSERT_EQ(got.size(), 5u) << output;
  EXPECT_EQ(got[0].frame.id, 0u);
  EXPECT_FALSE(got[0].frame.ide);
  EXPECT_EQ(got[0].frame.dlc, 4);
  EXPECT_EQ(got[0].frame.data[0], 0xA0);
  EXPECT_EQ(got[1].frame.id, 1u);
  EXPECT_EQ(got[1].frame.data[0], 3);
  EXPECT_EQ(got[2].frame.id, 2u);
  EXPECT_TRUE(got[3].frame.ide);
  EXPECT_EQ(got[3].frame.id, 0x12345u);
  EXPECT_FALSE(got[4].frame.ide);
  // 0x7FF is the largest standard identifier, so it must not come back as extended.
  EXPECT_EQ(got[4].frame.id, 0x7FFu);
  EXPECT_EQ(got[4].frame.dlc, 0);

  std::istringstream lines(output);
  std::string line;
  std::vector<std::string> rx;
  while (std::getline(lines, line))
    if (line.rfind("RX ", 0) == 0) rx.push_back(line);
  ASSERT_EQ(rx.size(), size_t(kBurst + 1)) << output;
  EXPECT_EQ(rx[0], "RX 7 0 ");
  EXPECT_EQ(rx[1], "RX 4 4 00860100");
  // The last frame has i = 199, which is c7 in hex; together with the count this shows that the
  // burst arrived to its end.
  EXPECT_EQ(rx[kBurst], "RX 4 4 c7860100");
  EXPECT_NE(output.find("DONE " + std::to_string(kBurst + 1)), std::string::npos);
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
  EXPECT_EQ(output.find("Traceback"), std::string::npos) << output;
}

// A client speaking the protocol by hand: the commands the board does not offer
// get socketcand's error reply instead of silence, and echo its echo.
TEST(SocketcandServer, UnofferedCommandsAreRefusedAndEchoIsAnswered) {
  SocketcandServer server;
  std::string error;
  ASSERT_TRUE(server.listen(0, error)) << error;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  std::string received;
  // Sends text, if there is any, then polls and receives in turn until the wanted reply has come.
  // The search covers everything received since the connection, so until must be text not seen
  // before. After five seconds it returns without failing, and the ASSERT leaves only the lambda,
  // so the checks that follow decide.
  const auto exchange = [&](const std::string& text, const std::string& until) {
    if (!text.empty()) {
      ASSERT_EQ(::send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      server.poll();
      char buffer[512];
      // A receive that blocks would stop this thread, and with it the poll that has to produce the
      // answer.
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  exchange("", "< hi >");
  // A bus the board does not have is refused; raw mode then still needs an open bus.
  exchange("< open can1 >< rawmode >", "< error rawmode needs an open bus");
  EXPECT_NE(received.find("< error could not open bus >"), std::string::npos) << received;
  // The refused open left the connection usable, so the same client can now open can0.
  exchange("< open can0 >< bcmmode >", "< error bcmmode is not supported >");
  exchange("< echo >", "< echo >");
  // statistics is refused by its name alone, without the 1000. "send 12" has an identifier but no
  // length, and the echo after it shows that the client is still served.
  exchange("< rawmode >< isotpmode >< controlmode >< statistics 1000 >< send 12 >< echo >",
           "< error statistics is not supported >");
  exchange("", "< error malformed send > < echo >");
  ::close(fd);
  const std::string expected[] = {"< error isotpmode is not supported >", "< error controlmode is not supported >",
                                  "< error statistics is not supported >", "< error malformed send >"};
  // Looks for the replies anywhere in the text; their order is not compared.
  for (const auto& text : expected) EXPECT_NE(received.find(text), std::string::npos) << received;
}
